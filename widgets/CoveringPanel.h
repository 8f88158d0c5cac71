#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>

class QPushButton;

namespace kv {

// A raised panel laid over other controls of its window. While it is shown, the controls it
// covers take no input at all: no focus, no Tab stop, no Return or Space, no mnemonic, no
// click. Its own default button then has the focus. Hiding it gives the controls back.
//
// A panel that shows only late in a run can leave its contents to a maker, which runs when it is
// first shown or at makeContents(), whichever comes first, and only once.
class CoveringPanel : public QFrame {
    Q_OBJECT
public:
    explicit CoveringPanel(QWidget *parent);

    void setDefaultButton(QPushButton *button);
    void setContentsMaker(std::function<void()> make);
    void makeContents();
    void setVisible(bool visible) override;

private:
    void cover();
    void uncover();

    std::function<void()> m_makeContents;
    QPointer<QPushButton> m_defaultButton;
    // The controls this panel disabled; one disabled by someone else stays disabled.
    QList<QPointer<QWidget>> m_covered;
};

} // namespace kv
