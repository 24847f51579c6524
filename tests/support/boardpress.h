#pragma once

#include "tform1.h"

#include <QPushButton>
#include <QTest>

// Presses a board button as the operator does. The run goes on after the
// click has returned, the window live meanwhile; this waits until it has
// ended (false when it has not within `timeoutMs`).
inline bool PressAndAwaitRun(TForm1 &form, QPushButton *button, int timeoutMs = 120000)
{
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([&form] { return !form.BoardRunning(); }, timeoutMs);
}
