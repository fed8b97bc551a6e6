/*
 * Builds the prompt's controls from fixed values and places the form when it is shown. The
 * constructor binds FormShow, which centres the form on the pointer and replaces the design
 * caption with FTitle, so FTitle must be filled before the form is shown.
 */
#include "controls/Editform.h"

using namespace platform::ui;

TEditDialogForm::TEditDialogForm(TComponent* Owner) : TForm(Owner) {
  SetBorderStyle(bsDialog);
  SetCaption("EditDialogForm");
  SetClientWidth(246);
  SetClientHeight(79);
  SetColor(clBtnFace);
  Font().SetName("\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");  // ＭＳ Ｐゴシック
  Font().SetHeight(-12);
  Font().SetCharset(SHIFTJIS_CHARSET);
  Font().SetColor(clWindowText);
  CaptionLabel = new TLabel(this);
  CaptionLabel->SetParent(this);
  CaptionLabel->SetLeft(8);
  CaptionLabel->SetTop(4);
  CaptionLabel->SetCaption("CaptionLabel");
  TextEdit = new TEdit(this);
  TextEdit->SetParent(this);
  TextEdit->SetBounds(12, 20, 221, 20);
  TextEdit->TabOrder = 0;
  OkBitBtn = new TBitBtn(this);
  OkBitBtn->SetParent(this);
  OkBitBtn->SetBounds(68, 48, 75, 25);
  OkBitBtn->TabOrder = 1;
  OkBitBtn->SetKind(bkOK);
  CancelBitBtn = new TBitBtn(this);
  CancelBitBtn->SetParent(this);
  CancelBitBtn->SetBounds(148, 48, 93, 25);
  CancelBitBtn->TabOrder = 2;
  CancelBitBtn->SetKind(bkCancel);
  OnShow = Bind<&TEditDialogForm::FormShow>(this);
}

void TEditDialogForm::FormShow(TObject*) {
  const TPoint p = GetCursorPos();
  int left = p.X - Width() / 2, top = p.Y - Height() / 2;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  const int W = GetSystemMetrics(SM_CXFULLSCREEN), H = GetSystemMetrics(SM_CYFULLSCREEN);
  // The right and bottom limits come last and win: with W 1024, a form 250 wide and the pointer at
  // 1000, left goes from 875 to 774.
  if (left + Width() > W) left = W - Width();
  if (top + Height() > H) top = H - Height();
  SetBounds(left, top, Width(), Height());
  SetCaption(FTitle);
}
