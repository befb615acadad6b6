// Not compiled: the control-name check must refuse this file.
void press(common::Window& w) { w.accepted("OKBUTTON"); }
