// The SSH questions: trusting an unknown host key, and a login answer
// (password or keyboard-interactive prompt) typed without being shown.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace lv {

// The "Confirmation" question for an unknown host key, with its SHA-256 fingerprint.
QString HostKeyQuestion(const std::string& host, const std::string& fingerprint);

// A modal prompt; the answer lives only in the returned string, which the
// caller wipes after use. False when cancelled.
bool AskLoginSecret(QWidget* parent, const std::string& title, const std::string& prompt, bool echo,
                    std::string& answer);

}  // namespace lv
