#pragma once

#include <optional>

#include "window/QtPrompts.h"

namespace vip::demo {

// The prompts of the demonstration runs that scripts/screenshot drives: the
// connection editor answers with a given string; the real boxes show for a
// moment and are answered (OK, 否), the one asked for photographed first.
class DemoPrompts : public vip::window::QtPrompts {
 public:
  enum class Kind { Notice, Question };

  DemoPrompts(std::string connectionString, QWidget* window);

  // The next prompt of `kind` is photographed into `path` before it is answered.
  void photographNext(Kind kind, QString path);
  bool screenshotSaved() const { return m_saved; }

  void information(QWidget* parent, const QString& caption, const QString& text) override;
  bool question(QWidget* parent, const QString& caption, const QString& text) override;
  // Nobody watches the demonstration: a failure goes to the error stream.
  void critical(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<std::string> editConnection(QWidget* parent, const std::string& initial) override;

 private:
  struct Shot {
    Kind kind;
    QString path;
  };
  // Answers the box about to open once it is drawn, photographing it first
  // where a shot of `kind` is pending.
  void answerWhenShown(Kind kind);

  std::string m_connectionString;
  QWidget* m_window;
  std::optional<Shot> m_shot;
  bool m_saved = false;
};

// How long a box or dialog is left to the window manager and the painter
// before its picture is taken.
constexpr int kShowMs = 900;

// Saves the screen area of the windows shown (`window` and any box or
// dialog over it, with the title bars the window manager draws) as a PNG.
bool photograph(QWidget* window, const QString& path);

// Runs the event loop for `ms`, so that what changed is drawn.
void settle(int ms);

}  // namespace vip::demo
