#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TAboutForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
    ~TAboutForm() override;
};

} // namespace abonentary
