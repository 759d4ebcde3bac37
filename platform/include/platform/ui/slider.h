// Sliders (trackbars; template kind "slider", styles "vertical" and "autoticks") and what they
// tell their parent, as a trackbar does:
//
//   NM_CUSTOMDRAW (WM_NOTIFY)     every time the slider is painted, so that a field beside it
//                                 can follow its position whenever it is redrawn
//   NM_RELEASEDCAPTURE (WM_NOTIFY) the mouse button that held the slider is let go
//   WM_HSCROLL / WM_VSCROLL       while it moves: TB_LINEUP/DOWN, TB_PAGEUP/DOWN, TB_TOP/BOTTOM
//                                 (keys and clicks beside the thumb), TB_THUMBTRACK (dragging),
//                                 TB_THUMBPOSITION (the thumb let go), then TB_ENDTRACK (8) once
//                                 the key or the mouse button is released.  The low word of
//                                 wParam is the code, the high word the position (thumb codes),
//                                 lParam the slider's handle.
//
// Positions set by the program (SetPos, SetRange) notify nothing but the next NM_CUSTOMDRAW.
#pragma once

#include "platform/ui/wnd.h"

enum : UINT
{
    TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8,
};

class PLATFORM_GUI_EXPORT CSliderCtrl : public CWnd
{
public:
    // The page size follows the range (a fifth of it, as a trackbar's default).
    void SetRange(int min, int max, BOOL redraw = FALSE);
    void SetRangeMin(int min, BOOL redraw = FALSE);
    void SetRangeMax(int max, BOOL redraw = FALSE);
    void GetRange(int& min, int& max) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    // Kept inside the range.
    void SetPos(int pos);
    int GetPos() const;
    // Tick marks every `freq` positions (shown with the "autoticks" style); 0 for none.
    void SetTicFreq(int freq);
    int GetTicFreq() const;
    int SetLineSize(int size);   // previous size
    int GetLineSize() const;
    int SetPageSize(int size);
    int GetPageSize() const;
};
