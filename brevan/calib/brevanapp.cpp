// The library's application object, made and initialized when the library is loaded.
#include "brevanapp.h"

#include "brevan_strings.h"
#include "platform/multires.h"

CBrevanApp::CBrevanApp()
{
    InitInstance();
}

BOOL CBrevanApp::InitInstance()
{
    // There is no framework application to initialize here: the host program owns the Qt one.
    MultiRes().SetDLSLanguage(brevanResModule(), 1, 0);
    return TRUE;
}

namespace {
// Constructed when the library is loaded, after the platform library it depends on.
CBrevanApp theApp;
} // namespace

CBrevanApp& BrevanApp()
{
    return theApp;
}
