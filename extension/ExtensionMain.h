#pragma once

// The extension's entry: the function the widget host starts the extension with. It
// hands TovanaWidgetBundle to the host and returns 0; from then on the host calls
// into the bundle's widgets, and the extension runs nothing of its own.
int extensionMain();
