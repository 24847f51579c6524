// Save... and Load...: the device values the controls hold, to and from a
// board configuration file. The link settings (COM port, baud rate, parity,
// stop bits, DTR and RTS) belong to this PC, not to the board, and stay out.
#include "tform1.h"

#include "ui_TForm1.h"

#include "boardconfig.h"
#include "configfields.h"
#include "dialogs.h"
#include "statustext.h"
#include "trafficlog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// A board configuration is a few KiB; anything this large is some other file.
constexpr qint64 MaxConfigBytes = 1024 * 1024;

QString FileFilter() { return QStringLiteral("Board configuration (*.json)"); }

struct FileText {
    QByteArray bytes;
    QString error; // empty when `bytes` is the file's whole text
};

FileText ReadConfigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    // One byte past the limit tells a file that is too large, whatever it is
    // (a pipe or a device has no size to look at first).
    const QByteArray bytes = file.read(MaxConfigBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    if (bytes.size() > MaxConfigBytes)
        return {{}, QStringLiteral("(file): larger than 1 MiB, which no board configuration is")};
    return {bytes, {}};
}

} // namespace

void TForm1::WireConfigFile()
{
    connect(ui->SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
    connect(ui->LoadButton, &QPushButton::clicked, this, &TForm1::LoadButtonClick);
}

void TForm1::SaveButtonClick()
{
    Guarded([this] {
        QFileDialog dialog(this, QStringLiteral("Save board configuration"), configFolder_, FileFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("json"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        SaveConfig(dialog.selectedFiles().constFirst());
    });
}

void TForm1::LoadButtonClick()
{
    Guarded([this] {
        QFileDialog dialog(this, QStringLiteral("Load board configuration"), configFolder_,
                           FileFilter() + QStringLiteral(";;All files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        LoadConfig(dialog.selectedFiles().constFirst());
    });
}

bool TForm1::SaveTo(const QString &path)
{
    bool saved = false;
    Guarded([&] { saved = SaveConfig(path); });
    return saved;
}

bool TForm1::LoadFrom(const QString &path)
{
    bool loaded = false;
    Guarded([&] { loaded = LoadConfig(path); });
    return loaded;
}

bool TForm1::SaveConfig(const QString &path)
{
    FieldValues values;
    for (const BoardField field : AllFields())
        values.Set(ValueOf(field));
    const ConfigFromFields read = ReadFields(values);
    const QByteArray text = WriteBoardConfig(read.config);

    // Written beside the target and renamed over it only when whole, so a
    // failed save leaves any earlier file as it was.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        ShowAndNote(StatusText::SaveFailed(path, reason));
        Dialogs::ShowError(QStringLiteral("Could not save %1: %2").arg(path, reason),
                           QStringLiteral("Nothing was written; a file already there is unchanged."));
        return false;
    }
    configFolder_ = QFileInfo(path).absolutePath();
    ShowAndNote(StatusText::Saved(path, DescribeContents(read.config), read.leftOut));
    return true;
}

bool TForm1::LoadConfig(const QString &path)
{
    const FileText file = ReadConfigFile(path);
    ConfigResult result;
    if (file.error.isEmpty())
        result = ReadBoardConfig(file.bytes);
    else
        result.error = file.error;

    if (!result.config) {
        ShowAndNote(StatusText::LoadRefused(path, result.error));
        Dialogs::ShowError(QStringLiteral("Could not load %1: %2").arg(path, result.error),
                           QStringLiteral("No control was changed."));
        return false;
    }

    // Straight into the controls, as a read-back does: no Set or Query
    // follows, so the device hears nothing of it.
    for (const FieldValue &value : FieldValuesOf(*result.config))
        WriteField(value);
    configFolder_ = QFileInfo(path).absolutePath();
    ShowAndNote(StatusText::Loaded(path, DescribeContents(*result.config)));
    return true;
}
