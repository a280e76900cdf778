#pragma once

#include "ui/widgets/secondary_form.h"

namespace abonentary {

class TGlobalForm : public SecondaryForm {
    Q_OBJECT
public:
    explicit TGlobalForm(QWidget *parent = nullptr);
    ~TGlobalForm() override;
};

} // namespace abonentary
