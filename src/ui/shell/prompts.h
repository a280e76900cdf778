#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

namespace abonentary {

// Every message box of the program goes through here, so that tests can answer
// them and read back what was asked.
class Prompts {
public:
    virtual ~Prompts();
    virtual QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                            const QString &text, QMessageBox::StandardButtons buttons) = 0;

    // The nothing-found notice: a warning with OK only.
    void nothingFound(QWidget *parent);
    // A Yes/No question captioned "Подтверждение"; true on Yes.
    bool confirm(QWidget *parent, const QString &text);
    // The standard error box for an error that ended a handler.
    void error(QWidget *parent, const QString &message);
    // A plain OK box with no icon (the archive's failure reports).
    void inform(QWidget *parent, const QString &caption, const QString &text);
};

// The boxes the user sees.
class MessageBoxPrompts : public Prompts {
public:
    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons) override;
};

// Answers from a queue and records every question; for tests.
class RecordingPrompts : public Prompts {
public:
    struct Asked {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    // The answer to the next question; without one, OK or (for Yes/No) No.
    void setNextAnswer(QMessageBox::StandardButton answer) { m_answers.append(answer); }
    const QList<Asked> &asked() const { return m_asked; }
    void clear()
    {
        m_asked.clear();
        m_answers.clear();
    }

    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons) override;

private:
    QList<QMessageBox::StandardButton> m_answers;
    QList<Asked> m_asked;
};

Prompts &prompts();
// Installs `replacement` (not owned); nullptr restores the message boxes.
void setPrompts(Prompts *replacement);

} // namespace abonentary
