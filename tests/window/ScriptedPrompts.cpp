/*
 * Stands in for the window's prompt boxes and dialogs during tests: while an object lives it is
 * installed as the prompts implementation, and the one it replaced is put back when it is
 * destroyed. Each expect call appends a Step to a queue; each prompt override pops the front step
 * through take, checks that it is of its kind and matches what the code showed, and answers from
 * it. A mismatch is only appended to the problem list, so the prompt still returns, and every box
 * text is logged to shown() whether scripted or not.
 */
#include "ScriptedPrompts.h"

#include "window/Pubs.h"

// setPrompts hands back the implementation it replaces; keeping it lets nested instances unwind,
// provided they are destroyed in reverse order.
ScriptedPrompts::ScriptedPrompts() : m_previous(vip::window::setPrompts(this)) {}

ScriptedPrompts::~ScriptedPrompts() {
  vip::window::setPrompts(m_previous);
}

void ScriptedPrompts::expectNotice(const QString& text, std::function<void()> whileOpen) {
  // Positional initialisation follows Step's field order: kind, text, highlights, confirm,
  // nameField, whileOpen, connection, initial; the fields after those keep their defaults.
  m_steps.push_back({Kind::Notice, text, {}, {}, nullptr, std::move(whileOpen), {}, nullptr});
}

void ScriptedPrompts::expectError(const QString& text) {
  m_steps.push_back({Kind::Error, text, {}, {}, nullptr, {}, {}, nullptr});
}

void ScriptedPrompts::expectQuestion(const QString& text, bool answer) {
  // answer comes after the positional fields, so it is set by name once the step is built.
  Step step{Kind::Question, text, {}, {}, nullptr, {}, {}, nullptr};
  step.answer = answer;
  m_steps.push_back(std::move(step));
}

void ScriptedPrompts::expectWorkbook(QStringList highlights, std::optional<QString> confirm,
                                     QString* nameField, std::function<void()> whileOpen) {
  m_steps.push_back({Kind::Workbook,
                     {},
                     std::move(highlights),
                     std::move(confirm),
                     nameField,
                     std::move(whileOpen),
                     {},
                     nullptr});
}

void ScriptedPrompts::expectConnection(std::optional<std::string> result, std::string* initial) {
  m_steps.push_back({Kind::Connection, {}, {}, {}, nullptr, {}, std::move(result), initial});
}

void ScriptedPrompts::expectStoreFile(vip::window::StoreFileChoice choice,
                                      std::optional<QString> path) {
  // The path goes into confirm, which chooseStoreFile returns as the dialog's answer.
  Step step{Kind::StoreFile, {}, {}, std::move(path), nullptr, {}, {}, nullptr};
  step.storeFileChoice = choice;
  m_steps.push_back(std::move(step));
}

void ScriptedPrompts::expectSaveFile(vip::window::SaveFileChoice choice,
                                     std::optional<QString> path) {
  Step step{Kind::SaveFile, {}, {}, std::move(path), nullptr, {}, {}, nullptr};
  step.saveFileChoice = choice;
  m_steps.push_back(std::move(step));
}

// Steps are consumed strictly first in, first out. On a kind mismatch the step stays at the front,
// so one unscripted prompt does not shift the rest of the script; the caller gets nothing and
// answers as if cancelled.
std::optional<ScriptedPrompts::Step> ScriptedPrompts::take(Kind kind, const QString& what) {
  if (m_steps.empty() || m_steps.front().kind != kind) {
    m_problems << QStringLiteral("unscripted prompt: ") + what;
    return std::nullopt;
  }
  Step step = std::move(m_steps.front());
  m_steps.pop_front();
  return step;
}

void ScriptedPrompts::information(QWidget*, const QString& caption, const QString& text) {
  // Recorded before any check, so shown() lists unscripted boxes as well.
  m_shown << QStringLiteral("notice: ") + text;
  if (caption != QStringLiteral("系统提示"))
    m_problems << QStringLiteral("notice captioned ") + caption;
  const auto step = take(Kind::Notice, QStringLiteral("notice ") + text);
  if (step && step->text != text)
    m_problems << QStringLiteral("notice \"%1\" where \"%2\" was scripted").arg(text, step->text);
  // whileOpen still runs when the text differed; only the mismatch is recorded.
  if (step && step->whileOpen) step->whileOpen();
}

void ScriptedPrompts::critical(QWidget*, const QString& caption, const QString& text) {
  m_shown << QStringLiteral("error: ") + text;
  if (caption != QStringLiteral("系统提示"))
    m_problems << QStringLiteral("error box captioned ") + caption;
  const auto step = take(Kind::Error, QStringLiteral("error ") + text);
  // A null scripted text accepts any message; an empty but non-null one must match exactly.
  if (step && !step->text.isNull() && step->text != text)
    m_problems << QStringLiteral("error \"%1\" where \"%2\" was scripted").arg(text, step->text);
}

bool ScriptedPrompts::question(QWidget*, const QString& caption, const QString& text) {
  m_shown << QStringLiteral("question: ") + text;
  if (caption != QStringLiteral("系统提示"))
    m_problems << QStringLiteral("question captioned ") + caption;
  const auto step = take(Kind::Question, QStringLiteral("question ") + text);
  // An unscripted question is answered no.
  if (!step) return false;
  if (step->text != text)
    m_problems << QStringLiteral("question \"%1\" where \"%2\" was scripted").arg(text, step->text);
  return step->answer;
}

std::optional<QString> ScriptedPrompts::openWorkbook(
    QWidget*, const QString& title, const QString& lastConfirmed,
    const std::function<void(const QString&)>& highlighted) {
  // The title is logged even when no step matches.
  m_workbookTitles << title;
  auto step = take(Kind::Workbook, QStringLiteral("workbook dialog"));
  if (!step) return std::nullopt;
  // nameField receives the name the dialog was pre-filled with before any highlight runs; the
  // highlights then reach the caller's callback in script order, whileOpen comes last, and a
  // nullopt confirm stands for Cancel.
  if (step->nameField != nullptr) *step->nameField = lastConfirmed;
  for (const QString& path : step->highlights)
    highlighted(path);
  if (step->whileOpen) step->whileOpen();
  return step->confirm;
}

std::optional<std::string> ScriptedPrompts::editConnection(QWidget*, const std::string& initial) {
  auto step = take(Kind::Connection, QStringLiteral("connection dialog"));
  if (!step) return std::nullopt;
  // The string the dialog was opened with is handed back to the test before the scripted answer is
  // returned.
  if (step->initial != nullptr) *step->initial = initial;
  return step->connection;
}

std::optional<QString> ScriptedPrompts::chooseStoreFile(QWidget*,
                                                        vip::window::StoreFileChoice choice,
                                                        const QString&) {
  auto step = take(Kind::StoreFile, QStringLiteral("store file dialog"));
  if (!step) return std::nullopt;
  // A dialog of the other choice is recorded, but the step still answers it.
  if (step->storeFileChoice != choice)
    m_problems << QStringLiteral("store file dialog of the other kind");
  return step->confirm;
}

std::optional<QString> ScriptedPrompts::saveFile(QWidget*, vip::window::SaveFileChoice choice) {
  auto step = take(Kind::SaveFile, QStringLiteral("save dialog"));
  if (!step) return std::nullopt;
  // As with the store file dialog, the wrong kind is recorded and the scripted path returned
  // regardless.
  if (step->saveFileChoice != choice) m_problems << QStringLiteral("save dialog of the other kind");
  return step->confirm;
}
