#pragma once

#include <QWidget>

namespace ks {

// The ADC check window. It is created hidden at start-up and nothing shows it.
class TFormADC : public QWidget {
    Q_OBJECT
  public:
    explicit TFormADC(QWidget* parent = nullptr);

    void FormCreate();
};

}  // namespace ks
