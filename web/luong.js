// Payroll screens (spa edition with payroll): time sheets, payslips and advances. They attach to
// the shell by wrapping `render` and `navItems`; without payroll the wrappers only pass through.
var luongShellRender = render;
render = function () {
  return luongShellRender.apply(this, arguments);
};
var luongShellNavItems = navItems;
navItems = function () {
  return luongShellNavItems.apply(this, arguments);
};
