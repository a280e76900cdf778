#include "ui/shell/prompts.h"

#include "ui/shell/application_title.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {
Prompts *g_prompts = nullptr;
} // namespace

Prompts::~Prompts() = default;

void Prompts::nothingFound(QWidget *parent)
{
    // Two lines, as the notice has always read.
    ask(parent, QMessageBox::Warning, u"Внимание!"_s,
        u"По Вашему запросу не найдено ни одной записи.\nПовторите поиск!"_s, QMessageBox::Ok);
}

bool Prompts::confirm(QWidget *parent, const QString &text)
{
    return ask(parent, QMessageBox::Question, u"Подтверждение"_s, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void Prompts::error(QWidget *parent, const QString &message)
{
    ask(parent, QMessageBox::Critical, ApplicationTitle.toString(), message, QMessageBox::Ok);
}

void Prompts::inform(QWidget *parent, const QString &caption, const QString &text)
{
    ask(parent, QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBoxPrompts::ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                                   const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setObjectName(u"MessageBox"_s);
    if (buttons.testFlag(QMessageBox::No))
        box.setDefaultButton(QMessageBox::No);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton RecordingPrompts::ask(QWidget *, QMessageBox::Icon icon, const QString &caption,
                                                  const QString &text, QMessageBox::StandardButtons buttons)
{
    m_asked.append({icon, caption, text, buttons});
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
}

Prompts &prompts()
{
    static MessageBoxPrompts boxes;
    return g_prompts ? *g_prompts : boxes;
}

void setPrompts(Prompts *replacement)
{
    g_prompts = replacement;
}

} // namespace abonentary
