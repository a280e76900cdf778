#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TRaionForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TRaionForm(QWidget *parent = nullptr);
    ~TRaionForm() override;
};

} // namespace abonentary
