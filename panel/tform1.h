#pragma once

#include "exchange.h"

#include <QWidget>
#include <memory>

class QTimer;
class TComm;

namespace Ui {
class TForm1;
}

// The panel's one window. Its handlers, named after their control and event,
// are one-liners onto the shared routines of the exchange, the link and the
// command builders; each runs behind Guarded.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TComm *Comm1 = nullptr;
    QTimer *Timer2 = nullptr;
    // True while the link opened by Button1 is open.
    bool PortOpen = false;

    Exchange &exchange() { return *exchange_; }

    // Handlers.
    void FormCreate();
    void Button1Click();
    void Button6Click();
    void Comm1ReceiveData(TComm *Sender, const char *Buffer, quint16 BufferLength);
    void Comm1RequestHangup(TComm *Sender);
    void Timer2Timer();
    void Button26Click();

    // Key filters: each receives the typed character and may null it.
    void COMA1KeyPress(QObject *Sender, QChar &Key);
    void COMA2KeyPress(QObject *Sender, QChar &Key);
    void COMA3KeyPress(QObject *Sender, QChar &Key);
    void COMA4KeyPress(QObject *Sender, QChar &Key);
    void COMA5KeyPress(QObject *Sender, QChar &Key);
    void COMA6KeyPress(QObject *Sender, QChar &Key);
    void COMA7KeyPress(QObject *Sender, QChar &Key);
    void COMA8KeyPress(QObject *Sender, QChar &Key);
    void COMA9KeyPress(QObject *Sender, QChar &Key);
    void COMBY11KeyPress(QObject *Sender, QChar &Key);
    void COMBY12KeyPress(QObject *Sender, QChar &Key);
    void COMBY13KeyPress(QObject *Sender, QChar &Key);
    void COMBY21KeyPress(QObject *Sender, QChar &Key);
    void COMBY22KeyPress(QObject *Sender, QChar &Key);
    void COMBY23KeyPress(QObject *Sender, QChar &Key);
    void COMBY31KeyPress(QObject *Sender, QChar &Key);
    void COMBY32KeyPress(QObject *Sender, QChar &Key);
    void COMBY33KeyPress(QObject *Sender, QChar &Key);
    void COMBY41KeyPress(QObject *Sender, QChar &Key);
    void COMBY42KeyPress(QObject *Sender, QChar &Key);
    void COMBY43KeyPress(QObject *Sender, QChar &Key);
    void COMBY51KeyPress(QObject *Sender, QChar &Key);
    void COMBY52KeyPress(QObject *Sender, QChar &Key);
    void COMBY53KeyPress(QObject *Sender, QChar &Key);
    void COMBY61KeyPress(QObject *Sender, QChar &Key);
    void COMBY62KeyPress(QObject *Sender, QChar &Key);
    void COMBY63KeyPress(QObject *Sender, QChar &Key);
    void COMBY71KeyPress(QObject *Sender, QChar &Key);
    void COMBY72KeyPress(QObject *Sender, QChar &Key);
    void COMBY73KeyPress(QObject *Sender, QChar &Key);
    void COMBY81KeyPress(QObject *Sender, QChar &Key);
    void COMBY82KeyPress(QObject *Sender, QChar &Key);
    void COMBY83KeyPress(QObject *Sender, QChar &Key);
    void COMBY91KeyPress(QObject *Sender, QChar &Key);
    void COMBY92KeyPress(QObject *Sender, QChar &Key);
    void COMBY93KeyPress(QObject *Sender, QChar &Key);
    void Edit1KeyPress(QObject *Sender, QChar &Key);
    void Edit2KeyPress(QObject *Sender, QChar &Key);
    void Edit3KeyPress(QObject *Sender, QChar &Key);

private:
    void Wire();
    // Fonts, colours, icon and outer size (tform1_panel.cpp).
    void DressWindow();
    void OpenOrCloseLink();
    void Send(qint32 kind, const QByteArray &text);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<Exchange> exchange_;
};
