// Helpers for the dialog tests: records to edit, byte-exact comparison, and
// acting on a modal dialog that another dialog opens.
#pragma once

#include "config/ConfigRecord.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>

namespace lv::test {

// Defaults with a few non-default bytes spread over every block, so that a
// dialog writing a block it does not own shows up.
inline ConfigRecord SampleRecord() {
    ConfigRecord record{};
    SetConfigDefaults(record);
    SetFieldText(record.tcpHost, "host.example");
    SetFieldText(record.hostHistory[0], "alpha");
    SetFieldText(record.hostHistory[1], "beta");
    record.hostHistoryCount = 2;
    SetFieldText(record.ftpServer, "ftp.example");
    SetFieldText(record.loginPrompt, "ogin:");
    SetFieldText(record.poolNumbers[3], "5551234");
    SetFieldText(record.resumeCommands[0], "res1");
    record.keymapSet = 3;
    record.printerPort = 2;
    record.captureOn = 1;
    record.scrambleKey[0] = 0x5A;
    record.reserved2181[1] = 0xA5;
    return record;
}

// The first differing offset, or -1.
inline int FirstDifference(const ConfigRecord& a, const ConfigRecord& b) {
    auto* pa = reinterpret_cast<const unsigned char*>(&a);
    auto* pb = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof(ConfigRecord); ++i)
        if (pa[i] != pb[i]) return static_cast<int>(i);
    return -1;
}

#define LV_COMPARE_RECORDS(actual, expected) QCOMPARE(::lv::test::FirstDifference(actual, expected), -1)

template <typename T>
T* Child(QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child) qWarning("no child %s", name);
    return child;
}

inline void Click(QObject* dialog, const char* name) {
    auto* button = Child<QAbstractButton>(dialog, name);
    if (button) button->click();
}

// Runs `act` on the modal dialog named `name` as soon as it is shown; gives
// up (closing whatever modal is open) after a few seconds so a test cannot
// hang.
inline void WhenModalShown(const QString& name, std::function<void(QDialog*)> act) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal && modal->objectName() == name && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            act(modal);
        } else if (clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            qWarning("modal %s never appeared", qPrintable(name));
            if (modal) modal->reject();
        }
    });
    timer->start();
}

}  // namespace lv::test
