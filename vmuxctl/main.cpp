#include "ctlrun.h"

#include <QCoreApplication>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
#ifdef Q_OS_UNIX
    const bool terminal = isatty(STDERR_FILENO) == 1;
#else
    const bool terminal = false; // no live steps where we cannot tell a terminal
#endif
    return RunCtl(arguments, stdout, stderr, terminal);
}
