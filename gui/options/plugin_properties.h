#pragma once
// Plugin properties in the user settings: under "Plugins" of UserConfig each
// content and preview handler has a group named by its identifier, holding
// one value per property under the property's name (an integer value for an
// integer property, a string value for a string property). Values whose
// names match no property stay untouched and are saved again; neither
// operation deletes anything. Data sources are never passed here.
//
// Both operations change only the tree in memory and the plugin; the caller
// has the settings saved. Neither reports a result or lets an error out.

class CPluginBase;

// The category and level of the refusal lines.
inline constexpr char kOptionsLogCategory[] = "GUI.Options";
inline constexpr int kRefusalLogLevel = 3;
inline constexpr int kStrayValueLogLevel = 4;

// Sets every stored value on the plugin: its integer properties first (each
// stored value read as an integer, 0 unless it holds one), then its string
// properties (read as text, "" unless it holds one). A value the plugin
// refuses leaves the property as it was and stays in the settings; with
// reportRefusals each refusal writes "Couldn't set <id> integer|string
// property <name> to <value>" to the main engine's log under "GUI.Options"
// at level 3. A stored text longer than 1023 bytes counts as refused without
// being offered: the plugin could never hand it back whole.
//
// The plugin's group is created (empty) when missing. When "Plugins" holds a
// value, not a group, under the plugin's identifier, the plugin is skipped:
// nothing is applied or created, the stray value stays, and one level-4 line
// says so.
void ApplyStoredPluginProperties(CPluginBase* plugin, bool reportRefusals);

// Writes the current value of every property into the plugin's group, as an
// integer value or a string value whatever the stored value held before; a
// property whose getter answers false is passed over. The group is created
// when missing, and a plugin whose name is taken by a value is skipped as
// above.
void StorePluginProperties(CPluginBase* plugin);
