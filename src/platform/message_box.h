// Modal message boxes behind one interface: the desktop shows them, the
// headless station logs them, tests script the answers and read the texts.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class BoxIcon { None, Information, Warning, Question, Error };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class BoxButton { Ok, Cancel, Yes, No, Retry };

// Caption of the station's ordinary notices.
inline constexpr const char* kNoticeCaption = "提示";

struct BoxRequest {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
    // The negative button (Cancel, No) is the default, for questions whose
    // hasty Enter must not go ahead.
    bool cancelByDefault = false;
    // A check box under the text, shown unticked; its state on return goes
    // to *checked. Empty text: no check box.
    std::string checkBox{};
    bool* checked = nullptr;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box and returns the button chosen. Texts are UTF-8.
    virtual BoxButton show(const BoxRequest& request) = 0;

    BoxButton show(const std::string& text, const std::string& caption = kNoticeCaption,
                   BoxIcon icon = BoxIcon::Information, BoxButtons buttons = BoxButtons::Ok) {
        return show(BoxRequest{text, caption, icon, buttons});
    }

    // The exit path calls this before it waits for the worker threads: a
    // worker must not wait for an answer the user-interface thread, busy
    // ending them, will never give. Implementations that show boxes on
    // another thread release such waits and stop showing boxes for workers.
    virtual void closeForShutdown() {}
};

// The answer of a box nobody could see: the "no" side of its set (Ok when
// there is only Ok), as for a box closed with Escape.
BoxButton dismissedAnswer(BoxButtons buttons);

// The answer a box gets when nobody is there to choose: the affirmative
// button of its set (Ok, or Yes), as an unattended service should proceed.
BoxButton defaultAnswer(BoxButtons buttons);

// Writes each box to the log and answers with defaultAnswer().
class HeadlessMessageBoxes final : public MessageBoxes {
public:
    using MessageBoxes::show;
    BoxButton show(const BoxRequest& request) override;
};

// For tests: records every box and answers from a script, in order; when the
// script is empty, answers with defaultAnswer(). Thread-safe.
class ScriptedMessageBoxes final : public MessageBoxes {
public:
    using MessageBoxes::show;
    BoxButton show(const BoxRequest& request) override;

    void script(std::vector<BoxButton> answers);
    // The ticks of the next boxes with a check box, in order; unticked when
    // the script is empty.
    void scriptChecks(std::vector<bool> ticks);
    std::vector<BoxRequest> shown() const;
    std::vector<std::string> texts() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<BoxButton> answers_;
    std::deque<bool> ticks_;
    std::vector<BoxRequest> shown_;
};

// The process-wide message boxes the station uses; the program installs the
// desktop or headless implementation at start, tests a scripted one. The
// default is headless.
MessageBoxes& messageBoxes();
void setMessageBoxes(MessageBoxes* boxes);  // nullptr restores the default

}  // namespace platform
