// The date chooser of the client's calendar library, as far as the terminal's scripts use it.
package com.toedter.calendar;

public class JDateChooser extends javax.swing.JPanel {
    private java.util.Date date;

    public JDateChooser() {}
    public JDateChooser(java.util.Date date) { this.date = date; }
    public JDateChooser(JTextFieldDateEditor editor) {}
    public void setDate(java.util.Date date) { this.date = date; }
    public java.util.Date getDate() { return date; }
}
