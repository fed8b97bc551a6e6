/*
 * Finds a compiled-in form picture by name and has a bitmap load it; a load that fails also
 * returns false.
 */
#include "shell/FormResources.h"

const tagFORMPICTURE* FindFormPicture(std::string_view name) {
  for (int i = 0; i < FormPictureResourceCount; ++i)
    if (name == FormPictureResources[i].Name) return &FormPictureResources[i];
  return nullptr;
}

bool LoadFormPicture(ui::TBitmap& bitmap, std::string_view name) {
  const tagFORMPICTURE* p = FindFormPicture(name);
  return p && bitmap.LoadFromMemory(p->Data, p->Size);
}
