// The date editor of the client's calendar library, as far as the terminal's scripts use it.
package com.toedter.calendar;

public class JTextFieldDateEditor extends javax.swing.JFormattedTextField {
    public JTextFieldDateEditor() {}
    public java.util.Date getDate() { return null; }
}
