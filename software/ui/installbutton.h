#pragma once

#include <QPushButton>

// The window's one control: starts the upgrade. Disabled until the flow allows an upgrade.
class InstallButton : public QPushButton
{
    Q_OBJECT

public:
    explicit InstallButton(QWidget *parent = nullptr);
    ~InstallButton() override;
};
