#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TKodForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TKodForm(QWidget *parent = nullptr);
    ~TKodForm() override;
};

} // namespace abonentary
