#include "ctlrun.h"

#include <QCoreApplication>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunCtl(arguments, stdout, stderr, isatty(STDERR_FILENO) == 1);
}
