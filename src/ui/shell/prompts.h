#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace abonentary {

// A file the user picked in a file dialog, and which of the dialog's filters was
// chosen (counted from 0); an empty path when the dialog was cancelled.
struct FileChoice {
    QString path;
    int filter = 0;
};

// Every message box and file dialog of the program goes through here, so that tests
// can answer them and read back what was asked.
class Prompts {
public:
    virtual ~Prompts();
    virtual QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                            const QString &text, QMessageBox::StandardButtons buttons) = 0;
    // The standard dialogs for a file to read and a file to write; `filters` as
    // QFileDialog takes them ("vCard (*.vcf)"), the first one chosen at the start.
    virtual FileChoice openFile(QWidget *parent, const QString &caption, const QStringList &filters) = 0;
    virtual FileChoice saveFile(QWidget *parent, const QString &caption, const QString &suggestedName,
                                const QStringList &filters) = 0;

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
    FileChoice openFile(QWidget *parent, const QString &caption, const QStringList &filters) override;
    FileChoice saveFile(QWidget *parent, const QString &caption, const QString &suggestedName,
                        const QStringList &filters) override;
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
        m_files.clear();
        m_askedFiles.clear();
    }
    // The file the next file dialog picks; without one, the dialog is cancelled.
    void setNextFile(const QString &path, int filter = 0) { m_files.append({path, filter}); }
    // The captions of the file dialogs shown, with their filters after a tab.
    const QStringList &askedFiles() const { return m_askedFiles; }

    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons) override;
    FileChoice openFile(QWidget *parent, const QString &caption, const QStringList &filters) override;
    FileChoice saveFile(QWidget *parent, const QString &caption, const QString &suggestedName,
                        const QStringList &filters) override;

private:
    FileChoice nextFile(const QString &caption, const QStringList &filters);

    QList<QMessageBox::StandardButton> m_answers;
    QList<Asked> m_asked;
    QList<FileChoice> m_files;
    QStringList m_askedFiles;
};

Prompts &prompts();
// Installs `replacement` (not owned); nullptr restores the message boxes.
void setPrompts(Prompts *replacement);

} // namespace abonentary
