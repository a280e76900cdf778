#include "ui/shell/prompts.h"

#include "ui/shell/application_title.h"

#include <QApplication>
#include <QFileDialog>

#include <algorithm>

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

FileChoice MessageBoxPrompts::openFile(QWidget *parent, const QString &caption, const QStringList &filters)
{
    QString selected = filters.value(0);
    const QString path = QFileDialog::getOpenFileName(parent, caption, QString(), filters.join(u";;"_s), &selected);
    return {path, int(std::max<qsizetype>(0, filters.indexOf(selected)))};
}

FileChoice MessageBoxPrompts::saveFile(QWidget *parent, const QString &caption, const QString &suggestedName,
                                       const QStringList &filters)
{
    QString selected = filters.value(0);
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, suggestedName, filters.join(u";;"_s), &selected);
    return {path, int(std::max<qsizetype>(0, filters.indexOf(selected)))};
}

FileChoice RecordingPrompts::nextFile(const QString &caption, const QStringList &filters)
{
    m_askedFiles.append(caption + u'\t' + filters.join(u";;"_s));
    return m_files.isEmpty() ? FileChoice{} : m_files.takeFirst();
}

FileChoice RecordingPrompts::openFile(QWidget *, const QString &caption, const QStringList &filters)
{
    return nextFile(caption, filters);
}

FileChoice RecordingPrompts::saveFile(QWidget *, const QString &caption, const QString &, const QStringList &filters)
{
    return nextFile(caption, filters);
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
