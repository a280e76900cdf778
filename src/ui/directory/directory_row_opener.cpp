#include "ui/directory/directory_row_opener.h"

#include "ui/directory/directory_search_box.h"
#include "ui/kniga/kniga_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/widgets/row_to_show.h"
#include "ui/windows.h"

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

} // namespace

void openDirectoryRow(TForm1 *mainWindow, const DirectoryRow &row)
{
    if (!row.source)
        return;
    const QStringView id = row.source->id;
    const Windows &w = windows();
    if (id == directorySources::Town.id) {
        mainWindow->showRow({row.rowId, valueOf(row, u"Fio"), valueOf(row, u"Tel")});
    } else if (id == directorySources::District.id) {
        if (w.RaionForm)
            w.RaionForm->showRow({row.rowId, valueOf(row, u"Fio"), valueOf(row, u"Tel")});
    } else if (id == directorySources::Organizations.id) {
        if (w.PredForm)
            w.PredForm->showRow({row.rowId, valueOf(row, u"Naim"), valueOf(row, u"Tel")});
    } else if (id == directorySources::PhoneBook.id) {
        if (w.KnigaForm)
            w.KnigaForm->showRow({row.rowId, valueOf(row, u"FIO"), valueOf(row, u"TEL")});
    }
}

} // namespace abonentary
