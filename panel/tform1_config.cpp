// Save... and Load...: the device values the controls hold, to and from a
// board configuration file. The link settings (COM port, baud rate, parity,
// stop bits, DTR and RTS) belong to this PC, not to the board, and stay out.
#include "tform1.h"

#include "ui_TForm1.h"

#include "boardfile.h"
#include "configfields.h"
#include "dialogs.h"
#include "statustext.h"
#include "trafficlog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

QString FileFilter() { return QStringLiteral("Board configuration (*.json)"); }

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
    // A value never read, loaded or edited is only what the window starts
    // with, not the board's: it stays out, and the status line says so.
    const QList<BoardField> neverRead = origins_.StartUpFields();
    FieldValues values;
    for (const BoardField field : AllFields()) {
        if (!neverRead.contains(field))
            values.Set(ValueOf(field));
    }
    ConfigFromFields read = ReadFields(values);
    if (!neverRead.isEmpty())
        read.leftOut << DescribeFields(neverRead) + QStringLiteral(" (never read from the board)");
    // The message says what became of a file already there.
    const QString failure = SaveBoardFile(path, read.config);
    if (!failure.isEmpty()) {
        ShowAndNote(StatusText::SaveFailed(failure));
        Dialogs::ShowError(failure);
        return false;
    }
    configFolder_ = QFileInfo(path).absolutePath();
    ShowAndNote(StatusText::Saved(path, DescribeContents(read.config), read.leftOut));
    return true;
}

bool TForm1::LoadConfig(const QString &path)
{
    const ConfigResult result = LoadBoardFile(path);
    if (!result.config) {
        ShowAndNote(StatusText::LoadRefused(path, result.error));
        Dialogs::ShowError(QStringLiteral("Could not load %1: %2").arg(QDir::toNativeSeparators(path), result.error),
                           QStringLiteral("No control was changed."));
        return false;
    }

    // Straight into the controls, as a read-back does: no Set or Query
    // follows, so the device hears nothing of it.
    const QString fileName = QFileInfo(path).fileName();
    for (const FieldValue &value : FieldValuesOf(*result.config)) {
        WriteField(value);
        origins_.Loaded(value.field, fileName);
    }
    configFolder_ = QFileInfo(path).absolutePath();
    ShowAndNote(StatusText::Loaded(path, DescribeContents(*result.config)));
    return true;
}
