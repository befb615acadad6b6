// What the engines' globals check must refuse: a global named in the code.
int probe(Store& store) { return store.glo.AUTOMODE; }
