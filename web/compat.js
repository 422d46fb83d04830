// Old engines (the Android 7 web views of shop terminals). Runs before the page draws and
// before every other script: it fills the few built-ins that the older forms of the scripts
// use but old engines lack, and marks an engine without flex gaps so that the style sheet
// uses margins instead.
(function () {
  function fill(obj, name, fn) {
    if (obj && typeof obj[name] !== 'function') {
      try {
        Object.defineProperty(obj, name, { value: fn, configurable: true, writable: true });
      } catch (e) {
        obj[name] = fn;
      }
    }
  }

  // Used by the object spread of the older script forms.
  fill(Object, 'getOwnPropertyDescriptors', function (o) {
    var out = {};
    var keys = Object.getOwnPropertyNames(o);
    if (Object.getOwnPropertySymbols) keys = keys.concat(Object.getOwnPropertySymbols(o));
    for (var i = 0; i < keys.length; i++) {
      var d = Object.getOwnPropertyDescriptor(o, keys[i]);
      if (d) out[keys[i]] = d;
    }
    return out;
  });

  function flexGapTest() {
    var root = document.documentElement;
    var box = document.createElement('div');
    box.style.cssText = 'display:flex;flex-direction:column;row-gap:1px;position:absolute;visibility:hidden;pointer-events:none';
    box.appendChild(document.createElement('div'));
    box.appendChild(document.createElement('div'));
    root.appendChild(box);
    var h = box.offsetHeight;
    root.removeChild(box);
    if (h !== 1) root.className += (root.className ? ' ' : '') + 'nogap';
  }
  try {
    flexGapTest();
  } catch (e) {
    /* no measurement: keep the gaps */
  }
})();
