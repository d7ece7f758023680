// The TCP layer over Qt sockets on 127.0.0.1: notifications in the order the
// callers rely on, sends and receives, closing, suspension of notifications.
#include "comm/NetWell.h"
#include "support/RecordingMessageSink.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

using namespace lv;

namespace {

// Drives a NetWell over real loopback sockets and checks both its return values and the
// notifications it hands to a receiver. Recorders log the events in order of arrival and can run a
// hook on each one; MakePair uses that hook to accept, so a test starts with a connected client
// and server inside one NetWell. Notifications come through the Qt event loop, so a test that
// expects one has to run that loop, with qWaitFor, qWait or its own QEventLoop, before it judges
// the log.
struct Event {
    int socket;
    uint16_t event;
    uint16_t error;
};

class Recorder final : public NetEventReceiver {
public:
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
    void OnSocketEvent(int socket, uint16_t event, uint16_t error) override {
        events.push_back({socket, event, error});
        // The event is stored before the hook runs, so a hook or a waiting test already finds it
        // in Count. The reference points into the vector and holds only until the next event is
        // added.
        if (onEvent) onEvent(events.back());
    }
    int Count(int socket, uint16_t event) const {
        int n = 0;
        for (const Event& e : events) n += e.socket == socket && e.event == event;
        return n;
    }
    int IndexOf(int socket, uint16_t event) const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].socket == socket && events[i].event == event) return static_cast<int>(i);
        return -1;
    }
};

// Makes a single RecvData call, so at most 2048 bytes come back even if more wait. Zero and -1
// both become an empty string; a test that must tell them apart calls RecvData itself.
std::string Recv(NetWell& net, int socket) {
    uint8_t buffer[2048];
    const int n = net.RecvData(socket, buffer, sizeof buffer);
    return n > 0 ? std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)) : std::string();
}

}  // namespace

class NetWellTest : public QObject {
    Q_OBJECT

    // A connected pair: client from ConnectTCP, server side from AcceptTCP.
    struct Pair {
        NetWell net;
        Recorder clientEvents, serverEvents;
        int listener = -1, client = -1, server = -1;
    };

    bool MakePair(Pair& p) {
        // Port "0" lets the system pick a free port, which LocalPort then reports, so no fixed
        // port can clash.
        p.listener = p.net.ListenTCP("0", 1, &p.serverEvents, kListenEvents);
        if (p.listener < 0) return false;
        // Has to be set before the client connects, because the accept happens inside this hook.
        // The listener and the accepted socket share serverEvents; Count keeps them apart by
        // socket number.
        p.serverEvents.onEvent = [&p](const Event& e) {
            if (e.event == kFdAccept) p.server = p.net.AcceptTCP(p.listener, nullptr, &p.serverEvents, kSessionEvents);
        };
        // The port inside the address has to win over the separate "23", or the client would miss
        // the listener.
        p.client = p.net.ConnectTCP("127.0.0.1:" + std::to_string(p.net.LocalPort(p.listener)), "23", &p.clientEvents,
                                    kSessionEvents);
        if (p.client < 0) return false;
        // Waits for both ends, as the accept and the client's write notification may come in
        // either order.
        return QTest::qWaitFor([&] { return p.server >= 0 && p.clientEvents.Count(p.client, kFdWrite) == 1; }, 3000);
    }

private slots:
    void connectIsToldBeforeWriteAndOnlyOnce() {
        Pair p;
        QVERIFY(MakePair(p));
        // Gives a second, unwanted write notification time to arrive before the count is taken.
        QTest::qWait(50);
        const int connect = p.clientEvents.IndexOf(p.client, kFdConnect);
        const int write = p.clientEvents.IndexOf(p.client, kFdWrite);
        // IndexOf gives -1 for a missing event, which would also pass the "less than" check below.
        QVERIFY(connect >= 0);
        QVERIFY(connect < write);
        QCOMPARE(p.clientEvents.Count(p.client, kFdWrite), 1);
        QCOMPARE(p.clientEvents.events[static_cast<size_t>(connect)].error, uint16_t(0));
    }

    void bytesGoBothWaysAndNothingWaitingReadsZero() {
        Pair p;
        QVERIFY(MakePair(p));
        const uint8_t hello[] = {'h', 'i', 0xFF, 0x00, '!'};
        QCOMPARE(p.net.SendData(p.client, hello, 5), 5);
        QVERIFY(QTest::qWaitFor([&] { return p.serverEvents.Count(p.server, kFdRead) >= 1; }, 3000));
        // The length is given because the bytes contain a zero, where a plain C string would end.
        QCOMPARE(Recv(p.net, p.server), std::string("hi\xFF\0!", 5));
        QCOMPARE(Recv(p.net, p.server), std::string());
        const std::string big(10000, 'b');
        QCOMPARE(p.net.SendData(p.server, reinterpret_cast<const uint8_t*>(big.data()), 10000), 10000);
        std::string got;
        // Each pass takes at most 2048 bytes, so 10000 bytes need five or more receives.
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += Recv(p.net, p.client);
                return got.size() >= big.size();
            },
            3000));
        QCOMPARE(got, big);
    }

    void aReadLeftOverIsAnnouncedAgain() {
        Pair p;
        QVERIFY(MakePair(p));
        const std::string big(5000, 'x');
        p.net.SendData(p.server, reinterpret_cast<const uint8_t*>(big.data()), 5000);
        // All 5000 bytes must be waiting before the hook is set. Then no fresh arrival can cause
        // the later notifications: reads of 2048, 2048 and 904 bytes each need one of their own.
        QVERIFY(QTest::qWaitFor([&] { return p.net.Pending(p.client) == 5000; }, 3000));
        // One receive of 2048 per notification; the rest brings a new one.
        std::string got;
        p.clientEvents.onEvent = [&](const Event& e) {
            if (e.event == kFdRead) got += Recv(p.net, p.client);
        };
        QVERIFY(QTest::qWaitFor([&] { return got.size() == big.size(); }, 3000));
    }

    void suspendedNotificationsComeBackOnResume() {
        Pair p;
        QVERIFY(MakePair(p));
        // An event mask of 0 suspends the notifications; the data sent next still has to be kept.
        QVERIFY(p.net.AsyncSelect(p.client, &p.clientEvents, 0));
        const int before = p.clientEvents.Count(p.client, kFdRead);
        p.net.SendData(p.server, reinterpret_cast<const uint8_t*>("abc"), 3);
        QTest::qWait(200);
        QCOMPARE(p.clientEvents.Count(p.client, kFdRead), before);
        // Nothing more is sent after this, so the new read notification can only stem from the
        // three bytes already waiting.
        QVERIFY(p.net.AsyncSelect(p.client, &p.clientEvents, kSessionEvents));
        QVERIFY(QTest::qWaitFor([&] { return p.clientEvents.Count(p.client, kFdRead) > before; }, 3000));
        QCOMPARE(Recv(p.net, p.client), std::string("abc"));
    }

    void thePeersCloseComesAfterItsLastData() {
        Pair p;
        QVERIFY(MakePair(p));
        std::string got;
        bool closedWithAllData = false;
        p.clientEvents.onEvent = [&](const Event& e) {
            if (e.event == kFdRead) got += Recv(p.net, p.client);
            // Judged at the moment the close is told, not after the wait, so data arriving later
            // than the close would fail the test. 6000 bytes take at least three receives.
            if (e.event == kFdClose) closedWithAllData = got.size() == 6000;
        };
        const std::string last(6000, 'z');
        p.net.SendData(p.server, reinterpret_cast<const uint8_t*>(last.data()), 6000);
        p.net.CloseTCP(p.server, nullptr, 0);
        QVERIFY(QTest::qWaitFor([&] { return p.clientEvents.Count(p.client, kFdClose) == 1; }, 3000));
        QVERIFY(closedWithAllData);
        // The client's socket is not closed on this side yet, but sending to a peer that has gone
        // already fails.
        QCOMPARE(p.net.SendData(p.client, reinterpret_cast<const uint8_t*>("x"), 1), -1);
    }

    void closeReadsWhatIsStillWaiting() {
        Pair p;
        QVERIFY(MakePair(p));
        QVERIFY(p.net.AsyncSelect(p.client, &p.clientEvents, 0));
        p.net.SendData(p.server, reinterpret_cast<const uint8_t*>("tail"), 4);
        QVERIFY(QTest::qWaitFor([&] { return p.net.Pending(p.client) == 4; }, 3000));
        uint8_t buffer[2048];
        // CloseTCP copies the unread bytes into the buffer and returns their number, here 4.
        QCOMPARE(p.net.CloseTCP(p.client, buffer, sizeof buffer), 4);
        QCOMPARE(std::string(reinterpret_cast<char*>(buffer), 4), std::string("tail"));
        QCOMPARE(p.net.RecvData(p.client, buffer, sizeof buffer), -1);  // no such socket any more
        QVERIFY(QTest::qWaitFor([&] { return p.serverEvents.Count(p.server, kFdClose) == 1; }, 3000));
    }

    void closingRightAfterALargeSendStillDeliversIt() {
        Pair p;
        QVERIFY(MakePair(p));
        const std::string file(2 * 1000 * 1000, 'f');
        QCOMPARE(p.net.SendData(p.server, reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size())),
                 static_cast<int>(file.size()));
        // SendData has accepted all 2,000,000 bytes, but the loop has not run since, so the close
        // must not discard what is still unsent.
        p.net.CloseTCP(p.server, nullptr, 0);
        std::string got;
        // At 2048 bytes a receive this takes at least 977 notifications, nearly 10 seconds at that
        // pace.
        QEventLoop loop;  // a real loop: a qWaitFor pass takes one notification per 10 ms
        p.clientEvents.onEvent = [&](const Event& e) {
            if (e.event == kFdRead) got += Recv(p.net, p.client);
            if (e.event == kFdClose) loop.quit();
        };
        // Ends the loop if the close never comes, so the checks below fail instead of the test
        // hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(p.clientEvents.Count(p.client, kFdClose), 1);
        QCOMPARE(got.size(), file.size());
    }

    // A host far ahead of the reader waits in the kernel (TCP back-pressure)
    // instead of piling up in this process; nothing is lost or reordered, and
    // its close still comes after its last byte.
    void aHostThatOutrunsTheReaderIsHeldBackAndLosesNothing() {
        Pair p;
        QVERIFY(MakePair(p));
        QVERIFY(p.net.AsyncSelect(p.client, &p.clientEvents, 0));
        std::string flood(24 * 1024 * 1024, '\0');
        // i * 7 alone repeats every 256 bytes, so a lost block of 4096 would go unseen. Adding i /
        // 4099 shifts the pattern by one every 4099 bytes: position 4099 holds 22 instead of 21.
        for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>((i * 7 + i / 4099) & 0xFF);
        QCOMPARE(
            p.net.SendData(p.server, reinterpret_cast<const uint8_t*>(flood.data()), static_cast<int>(flood.size())),
            static_cast<int>(flood.size()));
        p.net.CloseTCP(p.server, nullptr, 0);
        // The lower bound shows that data is flowing. The 300 ms after it leave time to overrun,
        // and then at most 1 MiB of the 24 MiB may be held for the reader.
        QVERIFY(QTest::qWaitFor([&] { return p.net.Pending(p.client) >= 64 * 1024; }, 5000));
        QTest::qWait(300);
        QVERIFY2(p.net.Pending(p.client) <= 1024 * 1024, std::to_string(p.net.Pending(p.client)).c_str());
        std::string got;
        QEventLoop loop;
        bool closedAfterAll = false;
        p.clientEvents.onEvent = [&](const Event& e) {
            if (e.event == kFdRead) got += Recv(p.net, p.client);
            if (e.event == kFdClose) {
                closedAfterAll = got.size() == flood.size();
                loop.quit();
            }
        };
        // The hook is in place before notifications resume, so it sees every read. Emptying 24 MiB
        // takes at least 12288 receives, hence the longer time limit below.
        QVERIFY(p.net.AsyncSelect(p.client, &p.clientEvents, kSessionEvents));
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(closedAfterAll);
        QVERIFY(got == flood);
    }

    void aRefusedConnectionIsAConnectNotificationWithAnError() {
        NetWell net;
        Recorder events;
        const int listener = net.ListenTCP("0", 1, &events, kListenEvents);
        const int port = net.LocalPort(listener);
        // Closing the listener leaves a port number on which nothing listens, so the connection is
        // refused.
        net.CloseTCP(listener, nullptr, 0);
        const int s = net.ConnectTCP("127.0.0.1", std::to_string(port), &events, kSessionEvents);
        // The call itself succeeds; the refusal arrives later as the error of the connect
        // notification.
        QVERIFY(s >= 0);
        QVERIFY(QTest::qWaitFor([&] { return events.Count(s, kFdConnect) == 1; }, 3000));
        QCOMPARE(events.events.back().error, uint16_t(kWsaEConnRefused));
        QCOMPARE(events.Count(s, kFdWrite), 0);
    }

    void badArgumentsFailAtOnce() {
        NetWell net;
        Recorder events;
        QCOMPARE(net.ConnectTCP("", "23", &events, kSessionEvents), -1);
        // 70000 is above 65535, the highest TCP port; the next two lines show that ports must be
        // given as numbers.
        QCOMPARE(net.ConnectTCP("127.0.0.1:70000", "23", &events, kSessionEvents), -1);
        QCOMPARE(net.ConnectTCP("127.0.0.1", "telnet", &events, kSessionEvents), -1);
        QCOMPARE(net.ListenTCP("port", 1, &events, kListenEvents), -1);
        QCOMPARE(net.AcceptTCP(42, nullptr, &events, kSessionEvents), -1);
        QCOMPARE(net.SendData(42, reinterpret_cast<const uint8_t*>("x"), 1), -1);
        // LastError belongs to the SendData just above, made on a socket number that was never
        // opened here.
        QCOMPARE(net.LastError(), int(kWsaENotSock));
    }

    void errorsAreToldAsText() {
        test::RecordingMessageSink sink;
        NetWell::WSAperror(kWsaEConnRefused, sink);
        // A code without a text of its own falls back to a message with the number.
        NetWell::WSAperror(12345, sink);
        QCOMPARE(sink.boxes.size(), size_t(2));
        QCOMPARE(sink.boxes[0].title, std::string("Error Message"));
        QCOMPARE(sink.boxes[0].text, std::string("The connection was refused."));
        QCOMPARE(sink.boxes[1].text, std::string("Network error 12345."));
    }
};

// Sockets and timers need an event loop but no window, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(NetWellTest)
#include "NetWellTest.moc"
