#include "ui/windows.h"

#include "core/phone_book_store.h"
#include "ui/about/about_form.h"
#include "ui/addred/addred_form.h"
#include "ui/global/global_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"

using namespace Qt::StringLiterals;

namespace abonentary {

Windows &windows()
{
    static Windows instances;
    return instances;
}

void createWindows()
{
    Windows &w = windows();
    w.PhoneBook = new PhoneBookStore;
    w.PhoneBook->setObjectName(u"Table1"_s);
    w.Form1 = new TForm1;
    w.KodForm = new TKodForm(w.Form1);
    w.AboutForm = new TAboutForm(w.Form1);
    w.KnigaForm = new TKnigaForm(w.PhoneBook, w.Form1);
    w.AddRedForm = new TAddRedForm(w.PhoneBook, w.Form1);
    w.KnigaForm->setEditor(w.AddRedForm);
    w.RaionForm = new TRaionForm(w.Form1);
    w.PredForm = new TPredForm(w.Form1);
    w.GlobalForm = new TGlobalForm(w.Form1);
}

void destroyWindows()
{
    Windows &w = windows();
    // The secondary windows are children of the main one and go with it.
    delete w.Form1;
    // The phone book outlives the windows that show and write it.
    delete w.PhoneBook;
    w = Windows{};
}

} // namespace abonentary
