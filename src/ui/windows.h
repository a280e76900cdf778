#pragma once

namespace abonentary {

class PhoneBookStore;
class TForm1;
class TKodForm;
class TAboutForm;
class TKnigaForm;
class TAddRedForm;
class TRaionForm;
class TPredForm;
class TGlobalForm;

// The eight windows of a run, created once at start-up in this order and reached
// by one another through these names.
struct Windows {
    TForm1 *Form1 = nullptr;
    TKodForm *KodForm = nullptr;
    TAboutForm *AboutForm = nullptr;
    TKnigaForm *KnigaForm = nullptr;
    TAddRedForm *AddRedForm = nullptr;
    TRaionForm *RaionForm = nullptr;
    TPredForm *PredForm = nullptr;
    TGlobalForm *GlobalForm = nullptr;
    // The user's phone book, which the phone book window shows and the record editor writes.
    PhoneBookStore *PhoneBook = nullptr;
};

// The run's windows. Tests may fill in only the ones they need.
Windows &windows();

// Creates the eight windows in their order. Form1 is the main window; the others
// are its children, so that they stay on top of it and go with it.
void createWindows();
void destroyWindows();

} // namespace abonentary
