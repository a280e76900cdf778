#include "ui/directory/directory_row_opener.h"

#include "core/phone_book_store.h"
#include "core/query.h"
#include "ui/directory/directory_search_box.h"
#include "ui/kniga/kniga_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/error_boundary.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/search_panel.h"
#include "ui/windows.h"

#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

QString valueOf(const DirectoryRow &row, QStringView column)
{
    for (size_t i = 0; i < row.source->columns.size() && i < row.values.size(); ++i) {
        if (QStringView(row.source->columns[i].name) == column)
            return row.values[i].value_or(QString());
    }
    return {};
}

// Makes current the first row of a result that has every value of the found row.
void selectRow(RowSource *source, const DirectoryRow &row)
{
    if (!source || !source->isActive())
        return;
    std::vector<int> columns;
    for (const ResultColumn &column : row.source->columns)
        columns.push_back(source->columnIndex(QStringView(column.name).toString()));
    for (int r = 0; r < source->rowCount(); ++r) {
        bool same = true;
        for (size_t i = 0; same && i < columns.size(); ++i) {
            if (columns[i] >= 0)
                same = source->valueAt(r, columns[i]) == (i < row.values.size() ? row.values[i] : std::nullopt);
        }
        if (same) {
            source->setCurrentRow(r);
            return;
        }
    }
}

void setField(QWidget *form, const QString &name, const QString &text)
{
    if (auto *edit = form->findChild<QLineEdit *>(name))
        edit->setText(text);
}

// Runs `then` once the search the window's Search handler started has run; not when an
// error, a newer search or Clear ended it, nor when it could not start.
template <typename Form, typename Then> void afterSearch(Form *form, Then then)
{
    auto *panel = form->template findChild<SearchPanel *>();
    if (!panel || !panel->isSearching())
        return;
    QObject::connect(
        panel, &SearchPanel::ended, form,
        [form, then](bool searched) {
            if (searched)
                guarded(form, [&] { then(); });
        },
        Qt::SingleShotConnection);
}

// The window's activation empties its fields when it is shown: the row is looked
// up once its modal loop runs.
template <typename Form, typename Lookup> void showAndLookUp(Form *form, Lookup lookUp)
{
    if (!form)
        return;
    QTimer::singleShot(0, form, [form, lookUp] { guarded(form, [&] { lookUp(form); }); });
    form->showModalCentered();
}

} // namespace

void openDirectoryRow(TForm1 *mainWindow, const DirectoryRow &row)
{
    if (!row.source)
        return;
    const QStringView id = row.source->id;
    if (id == directorySources::Town.id) {
        for (QLineEdit *edit : {mainWindow->Edit3, mainWindow->Edit4, mainWindow->Edit5})
            edit->clear();
        mainWindow->Edit1->setText(valueOf(row, u"Fio"));
        mainWindow->Edit2->setText(valueOf(row, u"Tel"));
        mainWindow->mxFlatSpeedButton1Click();
        afterSearch(mainWindow, [mainWindow, row] {
            selectRow(mainWindow->Query1, row);
            mainWindow->DBGridEh1->setFocus(Qt::OtherFocusReason);
        });
    } else if (id == directorySources::District.id) {
        showAndLookUp(windows().RaionForm, [row](TRaionForm *form) {
            setField(form, u"Edit1"_s, valueOf(row, u"Fio"));
            setField(form, u"Edit2"_s, valueOf(row, u"Tel"));
            form->mxFlatSpeedButton1Click();
            afterSearch(form, [form, row] { selectRow(form->query(), row); });
        });
    } else if (id == directorySources::Organizations.id) {
        showAndLookUp(windows().PredForm, [row](TPredForm *form) {
            // By name alone, so that every department of the organization is listed.
            setField(form, u"Edit1"_s, valueOf(row, u"Naim"));
            setField(form, u"Edit2"_s, QString());
            form->mxFlatSpeedButton1Click();
            afterSearch(form, [form, row] {
                if (auto *grid = form->findChild<ResultGrid *>(u"DBGridEh1"_s)) {
                    selectRow(grid->source(), row);
                    form->DBGridEh2CellClick();
                }
            });
        });
    } else if (id == directorySources::PhoneBook.id) {
        showAndLookUp(windows().KnigaForm, [row](TKnigaForm *form) {
            PhoneBookStore *table = form->table();
            for (int r = 0; table && r < table->rowCount(); ++r) {
                if (table->rowIdAt(r) == row.rowId) {
                    table->setCurrentRow(r);
                    break;
                }
            }
        });
    }
}

} // namespace abonentary
