/*
 * Carries one chosen font to two places, the live font object and the settings record, posting the
 * record at once so that both agree.
 */
#include "planner/printcentre/fontpick.h"

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/printcentre/labelpreview.h"
#include "gui/dialogs.h"

namespace planner {

void PickLayoutFont(TLayoutFontKind Kind) {
  if (DataBusy || !LayoutFontHolder || !DataForm) return;
  // The entry is a copy, but its font is a pointer, so the later Assign changes the control's own
  // font.
  const TLayoutFont l = LayoutFonts()[static_cast<std::size_t>(Kind)];
  TFontDialog* dialog = LayoutFontHolder->LayoutFontDialog();
  dialog->Device = fdBoth;
  dialog->Font()->Assign(*l.font);
  if (!dialog->Execute()) return;
  l.font->Assign(*dialog->Font());
  TDataSet* s = DataForm->vcTable22;
  s->Edit();
  s->FieldByName(l.name)->SetAsString(l.font->Name());
  s->FieldByName(l.size)->SetAsInteger(l.font->Size());
  s->FieldByName(l.color)->SetAsInteger(static_cast<Integer>(l.font->Color()));
  s->FieldByName(l.italic)->SetAsBoolean(l.font->Style().Contains(fsItalic));
  s->FieldByName(l.bold)->SetAsBoolean(l.font->Style().Contains(fsBold));
  s->Post();
  // Preview cells hold their own copies of the form's font and have to be given the new one.
  if (Kind == lfLabel && MailForm) MailForm->ApplyLabelFont();
}

}  // namespace planner
