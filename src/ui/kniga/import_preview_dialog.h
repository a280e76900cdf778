#pragma once

#include "core/contact_import.h"

#include <QAbstractTableModel>
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace abonentary {

class RowSource;

// The records an import would add, a row each: where it is in the file, the four
// fields, and what deserves a look (duplicates, values too long, values left out).
class ImportPlanModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    enum Column { LineColumn, FioColumn, AdrColumn, TelColumn, MailColumn, RemarksColumn, ColumnCount };

    void setPlan(const ImportPlan &plan);
    const ImportPlan &plan() const { return m_plan; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ImportPlan m_plan;
    QList<QString> m_remarks;
};

// Shows every record an import would add before anything is added; the user adds them
// all or cancels. For a CSV file each column's meaning can be chosen, and the records
// are read again at once.
class ImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    ImportPreviewDialog(const ContactSource &source, const RowSource &book, const QString &fileName,
                        QWidget *parent = nullptr);
    ~ImportPreviewDialog() override;

    const ImportPlan &plan() const { return m_model->plan(); }

private:
    void replan();

    ContactSource m_source;
    const RowSource &m_book;
    QString m_fileName;
    ImportPlanModel *m_model = nullptr;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    QList<QComboBox *> m_columns;
    QPushButton *m_import = nullptr;
};

} // namespace abonentary
