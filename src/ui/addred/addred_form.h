#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TAddRedForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TAddRedForm(QWidget *parent = nullptr);
    ~TAddRedForm() override;
};

} // namespace abonentary
