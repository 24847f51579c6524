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

private:
    void Wire();
    void OpenOrCloseLink();
    void Send(qint32 kind, const QByteArray &text);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<Exchange> exchange_;
};
