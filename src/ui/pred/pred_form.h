#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TPredForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TPredForm(QWidget *parent = nullptr);
    ~TPredForm() override;
};

} // namespace abonentary
