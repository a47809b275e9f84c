#pragma once

// Widgets shared by several game screens.

#include "ui/button_matrix.h"

// The matrix of yes/no dialogs: Back closes the dialog with 1000 (not while
// it is still opening), Validate closes it with 1001.
class CMatrixValidation : public CEIHM_ButtonMatrix
{
public:
    void Back() override;
    void Validate() override;
};
