// The calibration library's application object: one per process, initialized when the library
// is loaded.
#pragma once

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class BREVAN_TESTING CBrevanApp
{
public:
    CBrevanApp();
    CBrevanApp(const CBrevanApp&) = delete;
    CBrevanApp& operator=(const CBrevanApp&) = delete;

    // Sets the library's language resources (the process's language, loaded unless a program
    // loaded it already); whether that succeeded is not the library's concern.  Always TRUE.
    BOOL InitInstance();
};

// The library's application object.
BREVAN_TESTING CBrevanApp& BrevanApp();
