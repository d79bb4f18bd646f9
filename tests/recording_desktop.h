// A desktop for tests that keeps every message shown and answers message boxes from a script.
#pragma once

#include <string>
#include <vector>

#include "base/desktop.h"

namespace zt {

// Keeps every message shown; answers message boxes from a script (default Ok / Yes).
class RecordingDesktop : public Desktop {
public:
    std::vector<std::string> messages;  // Shift-JIS texts as shown
    std::vector<std::string> utf8Messages;  // texts shown as UTF-8 (naming such a file)
    std::vector<std::string> captions;
    std::vector<MessageIcon> icons;
    std::vector<MessageResult> answers;  // consumed front to back for Yes/No boxes

    MessageResult messageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override {
        return iconMessageBox(text, caption, buttons, MessageIcon::None, true);
    }
    MessageResult utf8MessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        utf8Messages.push_back(text);
        return iconMessageBox(text, caption, buttons, MessageIcon::None, true);
    }
    MessageResult iconMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons, MessageIcon icon, bool /*owned*/) override {
        messages.push_back(text);
        captions.push_back(caption);
        icons.push_back(icon);
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (answers.empty()) return MessageResult::Yes;
        MessageResult r = answers.front();
        answers.erase(answers.begin());
        return r;
    }
};

}  // namespace zt
