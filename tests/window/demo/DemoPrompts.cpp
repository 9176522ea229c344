/*
 * Answers the application's real message boxes by themselves and can photograph the screen just
 * before answering. answerWhenShown arms a single-shot timer ahead of the base class's modal box,
 * so the timer fires inside that box's own event loop. There it takes the active modal widget and,
 * if a shot of the same kind is pending, saves a picture before answering. photographNext keeps at
 * most one pending shot, and the save result is left in m_saved for screenshotSaved.
 */
#include "DemoPrompts.h"

#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace vip::demo {

namespace {

// A box that is only answered is still left a moment to open.
constexpr int kAnswerMs = 50;

// OK of a notice, 否 of a question, Cancel of a dialog.
void answer(QWidget* open) {
  if (auto* box = qobject_cast<QMessageBox*>(open)) {
    QAbstractButton* no = box->button(QMessageBox::No);
    (no != nullptr ? no : box->button(QMessageBox::Ok))->click();
  } else if (auto* dialog = qobject_cast<QDialog*>(open)) {
    dialog->reject();
  }
}

}  // namespace

bool photograph(QWidget* window, const QString& path) {
  QScreen* screen = window->screen();
  if (screen == nullptr) return false;
  QRect area;
  // Joins the frames of every visible top-level window and clips the result to the window's
  // screen; window id 0 makes grabWindow read that screen area directly.
  for (const QWidget* shown : QApplication::topLevelWidgets()) {
    if (shown->isVisible()) area |= shown->frameGeometry();
  }
  area &= screen->geometry();
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  // Fails when the grab is empty or the PNG cannot be written.
  return !shot.isNull() && shot.save(path, "PNG");
}

void settle(int ms) {
  QEventLoop loop;
  // The nested loop keeps handling paint and other events until the timer quits it.
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

DemoPrompts::DemoPrompts(std::string connectionString, QWidget* window)
    : m_connectionString(std::move(connectionString)), m_window(window) {}

void DemoPrompts::photographNext(Kind kind, QString path) {
  m_shot = Shot{kind, std::move(path)};
}

std::optional<std::string> DemoPrompts::editConnection(QWidget*, const std::string&) {
  return m_connectionString;
}

void DemoPrompts::critical(QWidget*, const QString& caption, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

void DemoPrompts::information(QWidget* parent, const QString& caption, const QString& text) {
  answerWhenShown(Kind::Notice);
  QtPrompts::information(parent, caption, text);
}

bool DemoPrompts::question(QWidget* parent, const QString& caption, const QString& text) {
  answerWhenShown(Kind::Question);
  return QtPrompts::question(parent, caption, text);
}

void DemoPrompts::answerWhenShown(Kind kind) {
  QString path;
  // Only a prompt of the pending kind consumes the shot; a prompt of the other kind leaves it
  // waiting.
  if (m_shot && m_shot->kind == kind) {
    path = std::move(m_shot->path);
    m_shot.reset();
  }
  // The real box opens right after this, and the timer fires in its loop.
  QTimer::singleShot(path.isEmpty() ? kAnswerMs : kShowMs, m_window, [this, path] {
    QWidget* open = QApplication::activeModalWidget();
    // m_saved changes only when a photograph is taken.
    if (!path.isEmpty()) m_saved = photograph(m_window, path);
    answer(open);
  });
}

}  // namespace vip::demo
