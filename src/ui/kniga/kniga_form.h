#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TKnigaForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TKnigaForm(QWidget *parent = nullptr);
    ~TKnigaForm() override;
};

} // namespace abonentary
