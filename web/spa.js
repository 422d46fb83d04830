// Spa screens: treatment cards, therapists and spa bookings. They attach to the shell by
// wrapping `render` and `navItems`; outside the spa edition the wrappers only pass through.
var spaShellRender = render;
render = function () {
  return spaShellRender.apply(this, arguments);
};
var spaShellNavItems = navItems;
navItems = function () {
  return spaShellNavItems.apply(this, arguments);
};
