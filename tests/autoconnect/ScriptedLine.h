// A line for the dialogues without a peer process: a host function answers
// every send, waits look through what it answered, and every send, wait and
// pause is logged so a test can read the whole exchange.
#pragma once

#include "autoconnect/AutoConnect.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace lv::test {

class ScriptedLine final : public ConnectLine {
public:
    // port index (0 TCP, 1-4 COM) and the bytes sent; returns what the host answers.
    std::function<std::string(int port, const std::string& sent)> host;
    std::set<int> openable{1, 2, 3, 4};
    int medium = 0;
    int serialPort = 0;
    std::vector<std::string> sent;  // every send, in order
    std::vector<std::string> log;   // "send ...", "wait N", "pause N", "select N"
    std::vector<int> selected;
    int abortAfterWaits = -1;  // Esc during that wait (1 = the first)
    int asyncOffCount = 0;
    bool asyncOn = true;

    int Medium() const override { return medium; }
    int SerialPort() const override { return serialPort; }
    bool SelectPort(int index) override {
        selected.push_back(index);
        log.push_back("select " + std::to_string(index));
        if (!openable.count(index)) return false;
        medium = index == 0 ? 1 : 0;
        if (index > 0) serialPort = index - 1;
        m_input.clear();
        return true;
    }
    void SetAsyncReception(bool on) override {
        asyncOn = on;
        if (!on) ++asyncOffCount;
    }
    void Send(std::string_view bytes) override {
        const std::string s(bytes);
        sent.push_back(s);
        log.push_back("send " + s);
        if (host) m_input += host(Port(), s);
    }
    int WaitForAny(const std::vector<PromptChoice>& choices, uint32_t ms) override {
        log.push_back("wait " + std::to_string(ms));
        ++m_waits;
        if (m_waits == abortAfterWaits) {
            m_aborted = true;
            return -1;
        }
        std::size_t best = std::string::npos;
        int code = -1;
        for (const PromptChoice& c : choices) {
            if (c.text.empty()) continue;
            const std::size_t at = m_input.find(c.text);
            if (at != std::string::npos && (best == std::string::npos || at + c.text.size() < best)) {
                best = at + c.text.size();
                code = c.code;
            }
        }
        if (code < 0) {
            m_input.clear();
            return -1;
        }
        m_input.erase(0, best);
        return code;
    }
    void Pause(uint32_t ms) override { log.push_back("pause " + std::to_string(ms)); }
    void DiscardInput() override {
        log.push_back("discard");
        m_input.clear();
    }
    bool Aborted() const override { return m_aborted; }
    void ClearAbort() override { m_aborted = false; }

    int Port() const { return medium == 1 ? 0 : serialPort + 1; }
    int CountSent(const std::string& s) const {
        int n = 0;
        for (const std::string& x : sent) n += x == s;
        return n;
    }
    // The numbers dialled, in order.
    std::vector<std::string> Dialled() const {
        std::vector<std::string> out;
        for (const std::string& s : sent)
            if (s.rfind("ATD", 0) == 0) out.push_back(s.substr(4, s.size() - 5));
        return out;
    }

private:
    std::string m_input;
    int m_waits = 0;
    bool m_aborted = false;
};

class RecordingProgress final : public ConnectProgress {
public:
    std::vector<std::string> titles, statuses, ports, devices;
    int closed = 0;
    void Open(const std::string& title) override { titles.push_back(title); }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowPort(const std::string& text) override { ports.push_back(text); }
    void ShowDevice(const std::string& text) override { devices.push_back(text); }
    void Close() override { ++closed; }
    bool Has(const std::string& s) const {
        for (const std::string& x : statuses)
            if (x == s) return true;
        return false;
    }
};

}  // namespace lv::test
