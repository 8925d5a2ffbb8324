// The value and mapping menus built from the parameter schema and the current patch, and the
// one function through which every menu of the editor's components is shown.
//
// Item ids are idBase OR the choice; an item that only opens a submenu has the id -1.
//  - ordinal type: idBase | ordinal value
//  - destinations: idBase | (module list identifier << 8) | index into the module's mappable list
//  - mappings: idBase | mapping slot (0..31)
// The builders read the patch and never change it; every byte used as an index is checked
// against its table first.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/shell/kul_editor.h"
#include "patch/metapatch.h"

#include <functional>

bool KULPopupMenuAddItemFromOrdinalValueIfAvailable(juce::PopupMenu& menu, metapatch_type_ordinal_value_t const& value,
                                                    metapatch_type_t const& type, unsigned char currentValue,
                                                    patch_t& patch, unsigned int idBase, char const* overrideText);
juce::PopupMenu KULPopupMenuFromOrdinalType(metapatch_type_t const& type, unsigned char currentValue, patch_t& patch,
                                            unsigned int idBase, char const* firstItemText);
// currentModule is a module list identifier, currentParam an index into its mappable list;
// 255, 255: no current destination.
juce::PopupMenu KULPopupMenuForDestinationParam(unsigned char currentModule, unsigned char currentParam,
                                                patch_t& patch, unsigned int idBase);
juce::PopupMenu KULPopupMenuForMappingsToParam(metapatch_param_coords_t coords, patch_t& patch, unsigned int idBase);
juce::PopupMenu KULPopupMenuForMappingsImplyingValueSource(metapatch_type_value_source_t source, patch_t& patch,
                                                           unsigned int idBase);

// Shows `menu` asynchronously and hands the chosen id (0: dismissed) to `done`. Every menu of
// the components goes through here, so that the editor window can later open them inside
// itself. The hook, when set, receives the menu instead (the tests use it to inspect or answer).
using KULPopupMenuHook = std::function<void(juce::PopupMenu const&, juce::PopupMenu::Options const&,
                                            std::function<void(int)>)>;
void KULShowPopupMenu(juce::PopupMenu menu, juce::PopupMenu::Options const& options, std::function<void(int)> done);
void KULSetPopupMenuHook(KULPopupMenuHook hook);
