// The staff screen: the accounts with their dialog, and the permission matrix of the roles,
// edited on a draft copy (`staffDraft`) that "Lưu phân quyền" sends whole.

function usersOfRole(id) {
  return ((S && S.users) || []).filter((u) => u.role === id).length;
}
function shownPermDefs() {
  return ((S && S.permDefs) || []).filter((p) => TIMED() || p.id !== 'order.time');
}

function renderUsers(main) {
  if (!can('user.manage')) return noRight(main);
  const users = (S && S.users) || [];
  const roles = (S && S.roles) || [];
  let h = '<div class="row wrap tabs"><button type="button" class="chip' + (staffTab === 'users' ? ' on' : '') + '" data-utab="users">' + esc(tr('Nhân viên ({0})').replace('{0}', users.length)) + '</button>' +
    '<button type="button" class="chip' + (staffTab === 'roles' ? ' on' : '') + '" data-utab="roles">' + esc(tr('Phân quyền ({0} nhóm)').replace('{0}', (staffDraft || roles).length)) + '</button></div>';
  h += staffTab === 'roles' ? rolesHTML() : usersHTML(users);
  main.innerHTML = h;
  main.querySelectorAll('[data-utab]').forEach((b) => (b.onclick = () => ((staffTab = b.getAttribute('data-utab')), render())));
  if (staffTab === 'roles') bindRoles(main);
  else {
    main.querySelector('#us-add').onclick = () => userModal(null);
    main.querySelectorAll('[data-user]').forEach((b) => (b.onclick = () => userModal(users.find((u) => u.id === +b.getAttribute('data-user')))));
  }
}

function usersHTML(users) {
  let h = '<div class="card"><div class="row"><span class="grow"></span><button type="button" class="btn sm primary" id="us-add">+ Thêm nhân viên</button></div>';
  h += '<div class="tscroll"><table class="sh-tbl"><thead><tr><th>Họ tên</th><th>Tên đăng nhập</th><th>Nhóm quyền</th><th>Khu vực phục vụ</th><th>Trạng thái</th><th></th></tr></thead><tbody>';
  users.forEach((u) => {
    const areas = (u.areas || []).map((id) => (areaById(id) || {}).name).filter((n) => n);
    h += '<tr><td><span data-notr>' + esc(u.name) + '</span>' + (u.id === me().id ? ' <small class="muted">(bạn)</small>' : '') + '</td>' +
      '<td data-notr>' + esc(u.username) + '</td><td data-notr>' + esc(roleName(u.role)) + '</td>' +
      '<td>' + (areas.length ? '<span data-notr>' + esc(areas.join(', ')) + '</span>' : 'Tất cả') + '</td>' +
      '<td>' + (u.active ? '<span class="tag pl">Đang dùng</span>' : '<span class="tag hol">Đã khóa</span>') + '</td>' +
      '<td class="num"><button type="button" class="btn sm" data-user="' + u.id + '">Sửa</button></td></tr>';
  });
  return h + '</tbody></table></div></div>';
}

function userModal(u) {
  const isNew = !u;
  const roles = (S && S.roles) || [];
  const x = u || { id: 0, name: '', username: '', role: roles.some((r) => r.id === 'waiter') ? 'waiter' : (roles[roles.length - 1] || {}).id || '', active: true, lang: '', areas: [] };
  const areas = ((S && S.areas) || []).slice().sort((a, b) => (a.sort || 0) - (b.sort || 0));
  let body = '<label class="f"><span>Họ tên</span><input id="us-name" maxlength="80" data-notr value="' + esc(x.name) + '"></label>' +
    '<label class="f"><span>Tên đăng nhập</span><input id="us-user" maxlength="40" autocomplete="off" data-notr value="' + esc(x.username) + '"></label>' +
    '<label class="f"><span>Nhóm quyền</span><select id="us-role">' + roles.map((r) => '<option value="' + esc(r.id) + '"' + (r.id === x.role ? ' selected' : '') + ' data-notr>' + esc(r.name) + '</option>').join('') + '</select></label>' +
    '<label class="f"><span>' + (isNew ? 'Mật khẩu' : 'Mật khẩu mới (để trống nếu không đổi)') + '</span><input id="us-pass" type="password" autocomplete="new-password"></label>' +
    '<label class="f"><span>Ngôn ngữ giao diện</span><select id="us-lang"><option value="">Theo mặc định của quán</option>' +
    LANGS.map((l) => '<option value="' + l.code + '"' + (l.code === x.lang ? ' selected' : '') + ' data-notr>' + l.flag + ' ' + esc(l.name) + '</option>').join('') + '</select></label>';
  if (areas.length > 1) {
    body += '<div class="f"><span>Khu vực phục vụ (order được bàn ở khu nào)</span><div class="row wrap">' +
      areas.map((a) => '<label class="chk"><input type="checkbox" class="us-area" value="' + a.id + '"' + ((x.areas || []).indexOf(a.id) >= 0 ? ' checked' : '') + '> <span data-notr>' + esc(a.name) + '</span></label>').join('') +
      '</div><p class="note">Không tích khu nào = được phục vụ tất cả khu vực.</p></div>';
  }
  body += '<label class="chk"><input type="checkbox" id="us-active"' + (x.active ? ' checked' : '') + '> <span>Cho phép đăng nhập</span></label>';
  const foot = (!isNew && x.id !== me().id ? '<button type="button" class="btn danger" id="us-del">Xóa</button><span class="grow"></span>' : '') +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="us-ok">Lưu</button>';
  const m = modal(isNew ? 'Thêm nhân viên' : 'Sửa nhân viên', body, foot);
  const q = (s) => m.el.querySelector(s);
  if (q('#us-del')) {
    q('#us-del').onclick = async () => {
      if (!(await confirmBox('Xóa nhân viên', tr('Xóa "{0}"?').replace('{0}', x.name), 'Xóa', true))) return;
      if ((await act('user.delete', { id: x.id })) !== null) m.close();
    };
  }
  q('#us-ok').onclick = async () => {
    const data = {
      id: x.id,
      name: q('#us-name').value.trim(),
      username: q('#us-user').value.trim(),
      role: q('#us-role').value,
      password: q('#us-pass').value,
      active: q('#us-active').checked,
      lang: q('#us-lang').value,
      areas: Array.from(m.el.querySelectorAll('.us-area:checked')).map((el) => +el.value),
    };
    if ((await act('user.save', { data: data })) === null) return;
    m.close();
    toast('Đã lưu nhân viên');
  };
}

// --- the permission matrix ---
function rolesHTML() {
  const roles = staffDraft || (S.roles || []);
  const defs = shownPermDefs();
  let h = '<div class="card"><p class="note">' + esc(tr('Tick để cấp quyền cho từng nhóm. Nhóm ')) + '<b>' + esc(tr('Quản trị')) + '</b>' +
    esc(tr(' luôn có toàn bộ quyền. Mỗi nhân viên thuộc một nhóm quyền.')) + '</p>';
  h += '<div class="row wrap"><button type="button" class="btn sm" id="rl-add">+ Thêm nhóm quyền</button><span class="grow"></span>' +
    (staffDraft ? '<button type="button" class="btn sm" id="rl-undo">Hoàn tác thay đổi</button>' : '') + '<button type="button" class="btn sm primary" id="rl-save">Lưu phân quyền</button></div>';
  h += '<div class="tscroll"><table class="sh-tbl perm-tbl"><thead><tr><th></th>';
  roles.forEach((r, i) => {
    h += '<th><input class="rl-name" data-ri="' + i + '" maxlength="40" data-notr value="' + esc(r.name) + '"' + (r.system ? ' disabled' : '') + '>' +
      '<small class="muted">' + usersOfRole(r.id) + ' nhân viên</small>' + (r.system ? '' : ' <button type="button" class="link" data-rdel="' + i + '">xóa</button>') + '</th>';
  });
  h += '</tr></thead><tbody>';
  let group = null;
  defs.forEach((p) => {
    if (p.group !== group) {
      group = p.group;
      h += '<tr class="hl"><td colspan="' + (roles.length + 1) + '">' + esc(p.group) + '</td></tr>';
    }
    h += '<tr><td>' + esc(p.name) + ' <small class="muted" data-notr>' + esc(p.id) + '</small></td>';
    roles.forEach((r, i) => {
      const on = r.system || (r.perms || []).indexOf(p.id) >= 0;
      h += '<td class="c"><input type="checkbox" data-rp="' + i + '" value="' + esc(p.id) + '"' + (on ? ' checked' : '') + (r.system ? ' disabled' : '') + '></td>';
    });
    h += '</tr>';
  });
  h += '<tr><td></td>' + roles.map((r, i) => '<td class="c">' + (r.system ? '' : '<button type="button" class="link" data-rall="' + i + '">Tất cả</button> <button type="button" class="link" data-rnone="' + i + '">Bỏ hết</button>') + '</td>').join('') + '</tr>';
  return h + '</tbody></table></div></div>';
}
function staffDraftOf() {
  if (!staffDraft) staffDraft = JSON.parse(JSON.stringify(S.roles || []));
  return staffDraft;
}
function bindRoles(main) {
  main.querySelectorAll('.rl-name').forEach((el) => (el.oninput = () => (staffDraftOf()[+el.getAttribute('data-ri')].name = el.value)));
  main.querySelectorAll('[data-rp]').forEach((el) => {
    el.onchange = () => {
      const r = staffDraftOf()[+el.getAttribute('data-rp')];
      const perms = (r.perms || []).filter((p) => p !== el.value);
      if (el.checked) perms.push(el.value);
      r.perms = perms;
      render();
    };
  });
  main.querySelectorAll('[data-rall]').forEach((b) => (b.onclick = () => ((staffDraftOf()[+b.getAttribute('data-rall')].perms = shownPermDefs().map((p) => p.id)), render())));
  main.querySelectorAll('[data-rnone]').forEach((b) => (b.onclick = () => ((staffDraftOf()[+b.getAttribute('data-rnone')].perms = []), render())));
  main.querySelectorAll('[data-rdel]').forEach((b) => {
    b.onclick = async () => {
      const r = staffDraftOf()[+b.getAttribute('data-rdel')];
      if (usersOfRole(r.id)) return toast('Nhóm còn nhân viên, hãy chuyển nhân viên sang nhóm khác trước', true);
      if (!(await confirmBox('Xóa nhóm quyền', tr('Xóa nhóm "{0}"?').replace('{0}', r.name), 'Xóa', true))) return;
      staffDraft = staffDraftOf().filter((x) => x !== r);
      render();
    };
  });
  main.querySelector('#rl-add').onclick = () => roleAddModal();
  const undo = main.querySelector('#rl-undo');
  if (undo) undo.onclick = () => ((staffDraft = null), render());
  main.querySelector('#rl-save').onclick = async () => {
    if ((await act('roles.save', { data: staffDraftOf() })) === null) return;
    staffDraft = null;
    render();
    toast('Đã lưu phân quyền');
  };
}
function roleAddModal() {
  const roles = staffDraftOf();
  const body = '<label class="f"><span>Tên nhóm (vd Bếp trưởng, Quản lý ca)</span><input id="rn-name" maxlength="40"></label>' +
    '<label class="f"><span>Sao chép quyền từ</span><select id="rn-from"><option value="">Không (bắt đầu trống)</option>' +
    roles.map((r, i) => '<option value="' + i + '" data-notr>' + esc(r.name) + '</option>').join('') + '</select></label>';
  const m = modal('+ Thêm nhóm quyền', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="rn-ok">Thêm</button>');
  m.el.querySelector('#rn-ok').onclick = () => {
    const name = m.el.querySelector('#rn-name').value.trim();
    if (!name) return toast('Nhập tên nhóm', true);
    const v = m.el.querySelector('#rn-from').value;
    const src = v === '' ? null : roles[+v];
    const perms = !src ? [] : src.system ? ((S && S.permDefs) || []).map((p) => p.id) : (src.perms || []).slice();
    roles.push({ id: 'r' + Date.now().toString(36), name: name, perms: perms, system: false });
    m.close();
    staffTab = 'roles';
    render();
    toast('Đã thêm, nhớ bấm "Lưu phân quyền"');
  };
}
