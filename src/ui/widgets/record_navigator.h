#pragma once

#include <QPointer>

#include "core/row_source.h"
#include <QList>
#include <QWidget>

class QToolButton;

namespace abonentary {

// First, prior, next, last over a row source's current row, with the hints
// "Первая запись", "Предыдущая запись", "Следующая запись", "Последняя запись".
// Disabled while the source is closed. Flat buttons with the hand cursor.
class RecordNavigator : public QWidget {
    Q_OBJECT
public:
    explicit RecordNavigator(const QString &objectName, QWidget *parent = nullptr);

    void setSource(RowSource *source);
    // The buttons, named "First", "Prior", "Next" and "Last" for tests.
    QToolButton *button(const QString &name) const;
    // First, prior, next, last: the order Tab takes them.
    QList<QWidget *> buttons() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateState();
    void paintIcons();

    QPointer<RowSource> m_source;
    QToolButton *m_first = nullptr;
    QToolButton *m_prior = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_last = nullptr;
};

} // namespace abonentary
