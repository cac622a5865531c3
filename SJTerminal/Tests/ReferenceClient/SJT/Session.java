// The client's session object as the terminal's scripts see it: the look-up table of client ids,
// the control fields, and the listener of every event a script registers it for. Each session of
// the client has its own, with its own interpreter for its variables; the program (Main) is the
// client's one. A transcript's run drops the listener calls; the live client hands them to its
// sink, which sends each as an event block.
package SJT;

import bsh.Interpreter;
import java.awt.event.*;
import java.beans.PropertyChangeEvent;
import java.beans.PropertyChangeListener;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.swing.event.*;

public class Session implements ActionListener, ChangeListener, ItemListener, ContainerListener,
        ComponentListener, FocusListener, KeyListener, MouseListener, MouseMotionListener,
        MouseWheelListener, MenuListener, PopupMenuListener, ListSelectionListener,
        TreeSelectionListener, PropertyChangeListener, WindowListener, WindowFocusListener,
        WindowStateListener, InternalFrameListener {
    public Ctrl Ctrl = new Ctrl();
    public final LDesktopPane Pane = new LDesktopPane();
    public final Program.Terminal SJTerm;
    private final Program program;
    private final Map<Integer, Object> lut = new HashMap<>();
    // The ids of the objects in the table, by identity: an event names its objects by them.
    private final Map<Object, Integer> ids = new java.util.IdentityHashMap<>();
    // The ids the client gives the objects it reports first.
    private int nextClientId = 0x7FFF0000;
    // The objects the server dropped, by the ids they had: the client still has them.
    private final Map<Integer, Object> dropped = new HashMap<>();
    private final Interpreter interpreter;

    public Session(Interpreter interpreter, Program program) {
        this.interpreter = interpreter;
        this.program = program;
        SJTerm = program.SJTerm;
    }

    // Where a listener call goes: the kind of listener (the client's number), the event and the
    // id the server knows it by.
    public interface Sink {
        void Fired(Session session, int kind, java.util.EventObject event, int id);
    }
    public Sink sink;

    private void Fire(int kind, java.util.EventObject event, int id) {
        if (sink != null)
            sink.Fired(this, kind, event, id);
    }

    // How an event or a value names an object: 0 for the session pane, its id, "" for null or for
    // an object the server cannot know; an object of a class the server makes for a client's
    // report (a tree path, a value) gets an id of the client's, as class:id.
    public String Reference(Object value) {
        if (value == null)
            return "";
        if (value == Pane)
            return "0";
        Integer id = ids.get(value);
        if (id != null)
            return id.toString();
        if (!(value instanceof javax.swing.tree.TreePath || value instanceof String
                    || value instanceof Integer || value instanceof Long || value instanceof Boolean
                    || value instanceof java.awt.Dimension || value instanceof java.awt.Insets
                    || value instanceof java.awt.Rectangle || value instanceof java.awt.Color))
            return "";
        int fresh = nextClientId++;
        Register(fresh, value);
        return value.getClass().getName() + ":" + fresh;
    }

    private void Register(int id, Object value) {
        Object before = lut.put(id, value);
        if (before != null)
            ids.remove(before);
        if (value != null)
            ids.put(value, id);
    }

    // A field of the client's data: %, ~, | and control characters as %XX.
    public static String Escape(String text) {
        StringBuilder out = new StringBuilder();
        for (char ch : text.toCharArray()) {
            if (ch == '%' || ch == '~' || ch == '|' || ch < 32)
                out.append(String.format("%%%02X", (int) ch));
            else
                out.append(ch);
        }
        return out.toString();
    }

    // The answer of the values the last script asked for (Ctrl.SyncVars): per variable its number
    // and its fields, as the value's class gives them.
    public String Values() throws Exception {
        StringBuilder reply = new StringBuilder();
        for (String entry : Ctrl.SyncVars.trim().split(" +")) {
            if (entry.isEmpty())
                continue;
            String name = entry;
            String type = "";
            int colon = entry.indexOf(':');
            if (colon >= 0) {
                name = entry.substring(0, colon);
                type = entry.substring(colon + 1);
            }
            Object value = interpreter.get(name);
            StringBuilder block = new StringBuilder(name.substring(1));
            if (type.equals("java.lang.Object")) {
                block.append('~').append(Escape(Reference(value)));
            } else if (type.equals("SJT.LObjectArray")) {
                Object[] elements = value == null ? new Object[0] : (Object[]) value;
                block.append('~').append(elements.length);
                for (Object element : elements)
                    block.append('~').append(Escape(Reference(element)));
            } else if (value instanceof javax.swing.tree.TreePath) {
                Object[] elements = ((javax.swing.tree.TreePath) value).getPath();
                block.append('~').append(elements.length);
                for (Object element : elements)
                    block.append('~').append(Escape(Reference(element)));
            } else if (value instanceof String) {
                block.append('~').append(Escape((String) value));
            } else if (value instanceof java.awt.Dimension) {
                java.awt.Dimension d = (java.awt.Dimension) value;
                block.append('~').append(d.width).append('~').append(d.height);
            } else if (value instanceof java.awt.Insets) {
                java.awt.Insets i = (java.awt.Insets) value;
                block.append('~').append(i.top).append('~').append(i.left).append('~')
                        .append(i.bottom).append('~').append(i.right);
            } else if (value instanceof java.awt.Rectangle) {
                java.awt.Rectangle r = (java.awt.Rectangle) value;
                block.append('~').append(r.height).append('~').append(r.width).append('~')
                        .append(r.x).append('~').append(r.y);
            } else if (value instanceof Boolean) {
                block.append('~').append((Boolean) value ? 1 : 0);
            } else if (value instanceof java.awt.Color) {
                block.append('~').append(((java.awt.Color) value).getRGB());
            } else if (value instanceof Number) {
                block.append('~').append(((Number) value).longValue());
            } else if (value instanceof Character) {
                block.append('~').append((int) (Character) value);
            } else {
                throw new IllegalStateException("the value of " + name + " is a "
                        + (value == null ? "null" : value.getClass().getName()));
            }
            reply.append(block).append('|');
        }
        return reply.toString();
    }

    // The event block of a listener call: the kind, the source's id and the event's fields.
    public String Block(int kind, java.util.EventObject e, int id) {
        StringBuilder b = new StringBuilder();
        b.append(kind).append('~').append(Reference(e.getSource()));
        java.util.function.Consumer<Object> add = field -> b.append('~').append(
                field instanceof Boolean ? ((Boolean) field ? "1" : "0")
                                         : Escape(String.valueOf(field)));
        if (e instanceof ContainerEvent) {
            ContainerEvent c = (ContainerEvent) e;
            add.accept(id);
            add.accept(Reference(c.getComponent()));
            add.accept(Reference(c.getChild()));
        } else if (e instanceof FocusEvent) {
            FocusEvent f = (FocusEvent) e;
            add.accept(id);
            add.accept(Reference(f.getComponent()));
            add.accept(Reference(f.getOppositeComponent()));
            add.accept(f.isTemporary());
        } else if (e instanceof InputEvent) {
            InputEvent i = (InputEvent) e;
            add.accept(id);
            add.accept(Reference(i.getComponent()));
            add.accept(i.getWhen());
            add.accept(i.getModifiers());
            add.accept(i.getModifiersEx());
            add.accept(i.isConsumed());
            if (e instanceof KeyEvent) {
                KeyEvent k = (KeyEvent) e;
                add.accept(k.getKeyCode());
                add.accept((int) k.getKeyChar());
                add.accept(k.getKeyLocation());
                add.accept(k.isActionKey());
            } else if (e instanceof MouseEvent) {
                MouseEvent m = (MouseEvent) e;
                add.accept(m.getX());
                add.accept(m.getY());
                add.accept(m.getClickCount());
                add.accept(m.getButton());
                add.accept(m.isPopupTrigger());
                if (e instanceof MouseWheelEvent) {
                    MouseWheelEvent w = (MouseWheelEvent) e;
                    add.accept(w.getScrollAmount());
                    add.accept(w.getScrollType());
                    add.accept(w.getUnitsToScroll());
                    add.accept(w.getWheelRotation());
                }
            }
        } else if (e instanceof WindowEvent) {
            WindowEvent w = (WindowEvent) e;
            add.accept(id);
            add.accept(w.getNewState());
            add.accept(w.getOldState());
            add.accept(Reference(w.getOppositeWindow()));
            add.accept(Reference(w.getWindow()));
        } else if (e instanceof ComponentEvent) {
            add.accept(id);
            add.accept(Reference(((ComponentEvent) e).getComponent()));
        } else if (e instanceof ActionEvent) {
            add.accept(id);
            add.accept(((ActionEvent) e).getModifiers());
        } else if (e instanceof ItemEvent) {
            ItemEvent i = (ItemEvent) e;
            add.accept(id);
            add.accept(Reference(i.getItem()));
            add.accept(i.getStateChange());
        } else if (e instanceof ListSelectionEvent) {
            ListSelectionEvent l = (ListSelectionEvent) e;
            add.accept(l.getFirstIndex());
            add.accept(l.getLastIndex());
            add.accept(l.getValueIsAdjusting());
        } else if (e instanceof TreeSelectionEvent) {
            TreeSelectionEvent t = (TreeSelectionEvent) e;
            add.accept(Reference(t.getOldLeadSelectionPath()));
            add.accept(Reference(t.getNewLeadSelectionPath()));
            add.accept("");
            java.util.List<String> added = new java.util.ArrayList<>();
            for (javax.swing.tree.TreePath path : t.getPaths())
                if (t.isAddedPath(path))
                    added.add(Reference(path));
            add.accept(added.size());
            for (String path : added)
                add.accept(path);
        } else if (e instanceof MenuEvent || e instanceof PopupMenuEvent) {
            add.accept(id);
        }
        return b.append('|').toString();
    }

    // The session's pane, in the client's main window.
    public void Place(javax.swing.JComponent pane) {
        program.Place(pane);
    }

    public Object Find(int id) {
        if (id == 0)
            return Pane;
        if (!lut.containsKey(id))
            throw new IllegalStateException("Session.Find of an unknown id " + id);
        return lut.get(id);
    }

    public void CenterInternalFrame(javax.swing.JInternalFrame frame, java.awt.Component over) {
        java.awt.Container parent = frame.getParent();
        if (parent != null)
            frame.setLocation(Math.max(0, (parent.getWidth() - frame.getWidth()) / 2),
                    Math.max(0, (parent.getHeight() - frame.getHeight()) / 2));
    }

    public void SetTextFieldLengthVerifier(javax.swing.JTextField field, long length,
            boolean truncate) {}

    public void Prepare(String entries) throws Exception {
        Matcher m = Pattern.compile("(\\d+)(\\$\\d+)").matcher(entries);
        while (m.find())
            Register(Integer.parseInt(m.group(1)), interpreter.get(m.group(2)));
    }

    public void RemoveFromLUT(String removed) {
        for (String id : removed.trim().split(" +")) {
            if (id.isEmpty())
                continue;
            Object gone = lut.remove(Integer.valueOf(id));
            if (gone != null) {
                this.ids.remove(gone);
                dropped.put(Integer.valueOf(id), gone);
            }
        }
    }

    // An object the client reports again after the server dropped it.
    public Object Dropped(int id) {
        if (!dropped.containsKey(id))
            throw new IllegalStateException("Session.Dropped of an id never dropped " + id);
        return dropped.get(id);
    }

    // The id the scripted client gave an object it reported, in an answer or an event; an object
    // the real Swing does not have here (null) gets none.
    public void Report(int id, Object value) {
        if (value != null)
            Register(id, value);
    }

    // An event named an object that the scripted client made and the reference client has no way
    // to make.
    public Object Unreplayable(String cls) {
        throw new IllegalStateException("the scripted client reported a " + cls
                + " of its own, which the reference client cannot make");
    }

    // After a script ran: the cleared variables and the removed ids.
    public void AfterScript() throws Exception {
        for (String name : Ctrl.ClearVars.trim().split(" +"))
            if (!name.isEmpty())
                interpreter.set(name, null);
        RemoveFromLUT(Ctrl.RemoveLUT);
        Ctrl = new Ctrl();
    }

    // The listener calls, with the ids the server knows them by. The popup menu's notifications
    // have numbers of their own: will become visible 1, canceled 0, will become invisible 2;
    // those of a menu: selected 0, deselected 1, canceled 2.
    public void actionPerformed(ActionEvent e) { Fire(1, e, e.getID()); }
    public void stateChanged(ChangeEvent e) { Fire(4, e, 0); }
    public void itemStateChanged(ItemEvent e) { Fire(14, e, e.getID()); }
    public void componentAdded(ContainerEvent e) { Fire(6, e, e.getID()); }
    public void componentRemoved(ContainerEvent e) { Fire(6, e, e.getID()); }
    public void componentResized(ComponentEvent e) { Fire(5, e, e.getID()); }
    public void componentMoved(ComponentEvent e) { Fire(5, e, e.getID()); }
    public void componentShown(ComponentEvent e) { Fire(5, e, e.getID()); }
    public void componentHidden(ComponentEvent e) { Fire(5, e, e.getID()); }
    public void focusGained(FocusEvent e) { Fire(9, e, e.getID()); }
    public void focusLost(FocusEvent e) { Fire(9, e, e.getID()); }
    public void keyTyped(KeyEvent e) { Fire(15, e, e.getID()); }
    public void keyPressed(KeyEvent e) { Fire(15, e, e.getID()); }
    public void keyReleased(KeyEvent e) { Fire(15, e, e.getID()); }
    public void mouseClicked(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mousePressed(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mouseReleased(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mouseEntered(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mouseExited(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mouseDragged(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mouseMoved(MouseEvent e) { Fire(20, e, e.getID()); }
    public void mouseWheelMoved(MouseWheelEvent e) { Fire(21, e, e.getID()); }
    public void menuSelected(MenuEvent e) { Fire(19, e, 0); }
    public void menuDeselected(MenuEvent e) { Fire(19, e, 1); }
    public void menuCanceled(MenuEvent e) { Fire(19, e, 2); }
    public void popupMenuWillBecomeVisible(PopupMenuEvent e) { Fire(22, e, 1); }
    public void popupMenuWillBecomeInvisible(PopupMenuEvent e) { Fire(22, e, 2); }
    public void popupMenuCanceled(PopupMenuEvent e) { Fire(22, e, 0); }
    public void valueChanged(ListSelectionEvent e) { Fire(24, e, 0); }
    public void valueChanged(TreeSelectionEvent e) { Fire(28, e, 0); }
    public void propertyChange(PropertyChangeEvent e) { Fire(30, e, 0); }
    public void windowOpened(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowClosing(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowClosed(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowIconified(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowDeiconified(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowActivated(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowDeactivated(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowGainedFocus(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowLostFocus(WindowEvent e) { Fire(31, e, e.getID()); }
    public void windowStateChanged(WindowEvent e) { Fire(31, e, e.getID()); }
    // The client's internal frames are its windows: their notifications are not sent.
    public void internalFrameOpened(InternalFrameEvent e) {}
    public void internalFrameClosing(InternalFrameEvent e) {}
    public void internalFrameClosed(InternalFrameEvent e) {}
    public void internalFrameIconified(InternalFrameEvent e) {}
    public void internalFrameDeiconified(InternalFrameEvent e) {}
    public void internalFrameActivated(InternalFrameEvent e) {}
    public void internalFrameDeactivated(InternalFrameEvent e) {}
}
